// Random bytes from the kernel's generator, for secrets such as PKCE verifiers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfen::platform
{

/** Fills `size` bytes from getrandom. Returns false (and zeroes the buffer) when the kernel
    cannot supply them; no weaker source is ever used in their place. */
bool fillSecureRandom (std::uint8_t* buffer, std::size_t size) noexcept;

} // namespace quillfen::platform
