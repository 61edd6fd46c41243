// The one place where the HTTP library meets the device: conversion of ANSI
// code-page text to UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace HTTP {

// `text` converted from the device's ANSI code page (Windows-1252) to UTF-16
// code units. Bytes the conversion rejects are left out.
std::u16string AnsiToUtf16(std::string_view text);

}  // namespace HTTP
