// The six functions of the command line.
#pragma once

#include <string>

void list_library(const std::string& library);
// Extracts into files, or with `print` shows the members on the console.
void extract_members(const std::string& library, bool print);
void add_members(const std::string& library);
void delete_members(const std::string& library);
void reorganize_library(const std::string& library);
