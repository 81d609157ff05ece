# Build settings compiled into the program. Nothing is read from a settings file at run time.
set(VESK_ACCOUNT_ORIGIN "" CACHE STRING "https origin of the account service (empty: accounts unavailable)")
set(VESK_WEBSITE_URL "https://www.quillfen-audio.example" CACHE STRING "The maker's web site")
set(QUILLFEN_DEVELOPER_TEAM_ID "" CACHE STRING "Signing team identifier (ten upper-case letters or digits); empty leaves updates unconfigured")
set(QUILLFEN_VESK_DOWNLOAD_ORIGINS "https://downloads.quillfen-audio.example" CACHE STRING "Comma-separated https origins release downloads are accepted from")

set(VESK_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/VeskBuildSettings.h.in" "${VESK_GENERATED_DIR}/VeskBuildSettings.h" @ONLY)
