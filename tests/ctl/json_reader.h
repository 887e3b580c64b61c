// A small strict JSON reader for checking the tool's JSON output: it accepts
// exactly one valid JSON value and flattens it into "path" -> scalar, where a
// path joins object keys and array indexes with '.', and a scalar is its
// decoded string, or the literal text of a number (integers only: the tool
// writes no others), true, false or null.
#pragma once

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

class JsonReader {
 public:
  using Flat = std::map<std::string, std::string>;

  // nullopt when `text` is not one valid JSON value (surrounding white space allowed).
  static std::optional<Flat> Parse(std::string_view text) {
    JsonReader reader(text);
    Flat flat;
    reader.SkipSpace();
    if (!reader.Value("", flat)) return std::nullopt;
    reader.SkipSpace();
    if (reader.at_ != text.size()) return std::nullopt;
    return flat;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  static std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
  }

  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Literal(std::string_view word, const std::string& path, Flat& flat) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    flat[path] = std::string(word);
    return true;
  }

  bool Value(const std::string& path, Flat& flat) {
    SkipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return Object(path, flat);
    if (c == '[') return Array(path, flat);
    if (c == '"') {
      std::string s;
      if (!String(s)) return false;
      flat[path] = s;
      return true;
    }
    if (c == 't') return Literal("true", path, flat);
    if (c == 'f') return Literal("false", path, flat);
    if (c == 'n') return Literal("null", path, flat);
    return Number(path, flat);
  }

  bool Object(const std::string& path, Flat& flat) {
    ++at_;
    if (Take('}')) {
      flat[path] = "{}";
      return true;
    }
    do {
      SkipSpace();
      std::string key;
      if (!String(key) || !Take(':') || !Value(Join(path, key), flat)) return false;
    } while (Take(','));
    return Take('}');
  }

  bool Array(const std::string& path, Flat& flat) {
    ++at_;
    if (Take(']')) {
      flat[path] = "[]";
      return true;
    }
    int index = 0;
    do {
      if (!Value(Join(path, std::to_string(index++)), flat)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool String(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
            code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                         ? h - '0'
                                                         : (std::tolower(h) - 'a' + 10));
          }
          if (code > 0xFF) return false;  // the tool writes \u only for single bytes
          out.push_back(static_cast<char>(code));
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Number(const std::string& path, Flat& flat) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const size_t digits = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) return false;
    flat[path] = std::string(text_.substr(start, at_ - start));
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace tavrel
