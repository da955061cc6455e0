#pragma once
// The arguments the plot page passes to a bound function, read from their JSON array by position.
// An argument of the wrong type (or one missing) throws the JSON library's error, which rejects
// the script's promise with its text.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace KEL::PageArguments {

inline std::string Text(const nlohmann::json& args, std::size_t i)
{
    return args.at(i).get<std::string>();
}

// A number only: a numeric string or a Boolean is refused, not converted.
inline double Number(const nlohmann::json& args, std::size_t i)
{
    const nlohmann::json& value = args.at(i);
    if (!value.is_number())
        throw nlohmann::json::type_error::create(
            302, "type must be number, but is " + std::string(value.type_name()), &value);
    return value.get<double>();
}

inline bool Boolean(const nlohmann::json& args, std::size_t i)
{
    return args.at(i).get<bool>();
}

// An array of numbers.
inline std::vector<double> Numbers(const nlohmann::json& args, std::size_t i)
{
    const nlohmann::json& array = args.at(i);
    if (!array.is_array())
        throw nlohmann::json::type_error::create(
            302, "type must be array, but is " + std::string(array.type_name()), &array);
    std::vector<double> values;
    values.reserve(array.size());
    for (std::size_t k = 0; k < array.size(); ++k)
        values.push_back(Number(array, k));
    return values;
}

} // namespace KEL::PageArguments
