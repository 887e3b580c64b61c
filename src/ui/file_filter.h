// File dialog filters from the Windows form "Config File(*.cfg)|*.cfg;||"
// (description and patterns separated by '|', patterns by ';') to Qt's
// "Config File(*.cfg) (*.cfg)" (filters separated by ";;", patterns by spaces).
#pragma once

#include <string>
#include <string_view>

std::string ToQtFileFilter(std::string_view windowsFilter);
