#pragma once
#include <string_view>

namespace vantrel {

// What Windows makes of a file path beyond its text, which the policy's text comparisons do not
// see: the form the path is resolved in, names that open devices, and segments that Windows
// trims into "..".

enum class PathForm {
  Drive,  // a letter, a colon and a slash
  Unc,    // exactly two leading slashes and a server name
  Other,  // relative, rooted on the current drive, device and long-path forms, three slashes
};
PathForm FormOfPath(std::u16string_view path);

// On a normalised, lower-cased path: a component that Windows may open as a device (CON, PRN,
// AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, COM and LPT with a superscript digit), whatever
// extension and trailing spaces follow the name.
bool HasDeviceNameComponent(std::u16string_view path);

// On a normalised path: a segment of dots and spaces with two dots or more, which Windows may
// trim into "..". Covers ".." itself.
bool HasDotDotLikeSegment(std::u16string_view path);

}  // namespace vantrel
