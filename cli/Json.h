// Just enough JSON for trimdeckctl's output: objects written in order, strings escaped.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/Settings.h"

namespace cli {

inline std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += ch;  // UTF-8 passes through
                }
        }
    }
    return out + "\"";
}

class JsonObject {
  public:
    JsonObject& Raw(std::string_view key, std::string_view json) {
        text_ += (text_.size() > 1 ? "," : "") + JsonString(key) + ":" + std::string(json);
        return *this;
    }
    JsonObject& Str(std::string_view key, std::string_view value) {
        return Raw(key, JsonString(value));
    }
    JsonObject& Num(std::string_view key, double value) { return Raw(key, Number(value)); }
    JsonObject& Int(std::string_view key, long long value) {
        return Raw(key, std::to_string(value));
    }
    JsonObject& Bool(std::string_view key, bool value) {
        return Raw(key, value ? "true" : "false");
    }
    JsonObject& Null(std::string_view key) { return Raw(key, "null"); }
    std::string Text() const { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

}  // namespace cli
