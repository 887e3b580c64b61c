// File dialog filters from the Windows form "Config File(*.cfg)|*.cfg;||"
// (description and patterns separated by '|', patterns by ';') to Qt's
// "Config File(*.cfg)" (filters separated by ";;", each a description and its
// patterns in parentheses, separated by spaces). The patterns are added to a
// description only when it does not end in them already.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

std::string ToQtFileFilter(std::string_view windowsFilter);

// The extension, without the dot, that one Qt filter's first pattern gives
// every name ("json" for "JSON File(*.json)"); empty when that pattern is
// no "*.ext" of one plain extension ("*", "*.*", "*.c*").
[[nodiscard]] std::string FilterExtension(std::string_view qtFilter);

}  // namespace tavrel
