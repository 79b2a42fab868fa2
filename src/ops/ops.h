// The six functions of the command line.
#pragma once

#include <string>

void list_library(const std::string& library);
void extract_members(const std::string& library, int print);
void add_members(const std::string& library);
void delete_members(const std::string& library);
void reorganize_library(const std::string& library);
