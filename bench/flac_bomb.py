#!/usr/bin/env python3
# Writes a FLAC decompression bomb to standard output: a stream of two channels of 16-bit samples
# (WFDB format 516) in FLAC frames of 65535 constant samples each, 17 bytes a frame.
# Usage: bench/flac_bomb.py FRAMES > FILE
import sys
def crc8(b):
    c = 0
    for x in b:
        c ^= x
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    return c
def crc16(b):
    c = 0
    for x in b:
        c ^= x << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x8005) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    return c
def utf8(n):
    if n < 0x80: return bytes([n])
    if n < 0x800: return bytes([0xC0 | n >> 6, 0x80 | n & 0x3F])
    return bytes([0xE0 | n >> 12, 0x80 | (n >> 6) & 0x3F, 0x80 | n & 0x3F])
def bomb(frames, block=65535):
    info = (block.to_bytes(2, "big") * 2 + (0).to_bytes(3, "big") * 2
            + ((360 << 44) | (1 << 41) | (15 << 36)).to_bytes(8, "big") + bytes(16))
    out = b"fLaC" + bytes([0x80, 0, 0, 34]) + info
    for n in range(frames):
        head = bytes([0xFF, 0xF8, 0x70, 0x18]) + utf8(n) + (block - 1).to_bytes(2, "big")
        frame = head + bytes([crc8(head)]) + bytes([0, 0, 100]) * 2
        out += frame + crc16(frame).to_bytes(2, "big")
    return out
if __name__ == "__main__":
    sys.stdout.buffer.write(bomb(int(sys.argv[1])))
