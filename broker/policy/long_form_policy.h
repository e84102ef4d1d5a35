#pragma once
#include <string_view>

// Expanding a path to its long form opens the folders it names, and for a network path
// that means contacting the named host with the user's credentials. Only a path that the
// copy checks could allow is expanded: one on the exchange folder's own drive, or below
// its own share when that folder lives on a network share; never a device path.
bool MayExpandLongForm(std::u16string_view path, std::u16string_view exchangeRoot);
