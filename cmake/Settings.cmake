# Build settings compiled into the program. Nothing is read from a settings file at run time.
set(VESK_ACCOUNT_ORIGIN "" CACHE STRING "https origin of the account service (empty: accounts unavailable)")
set(VESK_WEBSITE_URL "https://www.quillfen-audio.example" CACHE STRING "The maker's web site")
set(QUILLFEN_DEVELOPER_TEAM_ID "" CACHE STRING "Signing team identifier (ten upper-case letters or digits); empty leaves updates unconfigured")
set(QUILLFEN_VESK_DOWNLOAD_ORIGINS "https://downloads.quillfen-audio.example" CACHE STRING "Comma-separated https origins release downloads are accepted from")

# The trusted release-key text: a flat JSON object of 1 to 8 members "release-<id>": "<64 lower-case
# hex digits of an Ed25519 public key>", at most 2048 characters. A release build passes the maker's
# key text here. The default holds one key that nobody can sign with: its 32 bytes are the SHA-256 of
# the text "quillfen vesk: no release key is configured in this build #0", which does not encode any
# point of the Ed25519 curve (its x coordinate has no square root), so no private key exists for it
# and a build left with the default verifies no release approval at all.
set(QUILLFEN_VESK_RELEASE_KEYS
    "{\"release-unconfigured\":\"743dd39540257f394c5a7f9c3b96e6c9895bebdc4904a27dfd5b16f5a222251d\"}"
    CACHE STRING "Trusted release-key text (JSON object of key id to Ed25519 public key hex)")

# Where the updater finds the system tools that check and unpack release files. The defaults are
# the paths these tools have on the platform the product ships for; an empty lsof path means the
# program picks the one that exists when it runs. Test builds point them at stand-in scripts.
set(QUILLFEN_VESK_TOOL_CODESIGN "/usr/bin/codesign" CACHE STRING "Absolute path of codesign")
set(QUILLFEN_VESK_TOOL_SPCTL "/usr/sbin/spctl" CACHE STRING "Absolute path of spctl")
set(QUILLFEN_VESK_TOOL_HDIUTIL "/usr/bin/hdiutil" CACHE STRING "Absolute path of hdiutil")
set(QUILLFEN_VESK_TOOL_PKGUTIL "/usr/sbin/pkgutil" CACHE STRING "Absolute path of pkgutil")
set(QUILLFEN_VESK_TOOL_LSOF "" CACHE STRING "Absolute path of lsof (empty: chosen when the program runs)")
foreach(tool CODESIGN SPCTL HDIUTIL PKGUTIL LSOF)
    set(path "${QUILLFEN_VESK_TOOL_${tool}}")
    if(NOT path STREQUAL "" AND NOT IS_ABSOLUTE "${path}")
        message(FATAL_ERROR "QUILLFEN_VESK_TOOL_${tool} must be an absolute path: ${path}")
    endif()
endforeach()

set(VESK_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/VeskBuildSettings.h.in" "${VESK_GENERATED_DIR}/VeskBuildSettings.h" @ONLY)
