#pragma once
// Drawing in one include: bitmaps, pens, brushes and fonts, device information and system
// colours, recorded commands, device contexts and the printer, each in a header of its own.
#include "ui/Bitmap.h"
#include "ui/DeviceContext.h"
#include "ui/DeviceInfo.h"
#include "ui/DrawCommand.h"
#include "ui/DrawingObjects.h"
#include "ui/Printer.h"
