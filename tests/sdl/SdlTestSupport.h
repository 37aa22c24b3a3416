#pragma once
#include <filesystem>

#include "art/StoredPng.h"

// The shipped font folder of the source tree.
std::filesystem::path SourceFontsDir();
