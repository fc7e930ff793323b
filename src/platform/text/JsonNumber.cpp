#include "platform/text/JsonNumber.h"

#include <simdjson.h>

#include <cmath>

namespace JsonNumber
{

TopLevel wholeAt(const QByteArray& json, const char* key)
{
    using Kind = TopLevel::Kind;
    simdjson::ondemand::parser parser;
    const simdjson::padded_string text(json.constData(), std::size_t(json.size()));
    simdjson::ondemand::document document;
    if (parser.iterate(text).get(document) != simdjson::SUCCESS)
        return {};
    simdjson::ondemand::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS)
        return {};
    simdjson::ondemand::value value;
    if (object.find_field_unordered(key).get(value) != simdjson::SUCCESS)
        return {};

    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS || type != simdjson::ondemand::json_type::number)
        return { Kind::notWhole };
    std::int64_t whole = 0;
    const auto error = value.get_int64().get(whole);
    if (error == simdjson::SUCCESS)
        return { Kind::whole, whole };
    if (error != simdjson::INCORRECT_TYPE)
        return { Kind::notWhole }; // out of range, or a malformed number
    // Written with a fraction or an exponent: whole only where a double holds it exactly.
    double d = 0;
    constexpr double kTwoTo53 = 9007199254740992.0;
    if (value.get_double().get(d) != simdjson::SUCCESS || !std::isfinite(d) || d != std::trunc(d)
        || std::fabs(d) > kTwoTo53)
        return { Kind::notWhole };
    return { Kind::whole, static_cast<std::int64_t>(d) };
}

} // namespace JsonNumber
