# Addresses the program talks to. Each is a cache option with one default; a release build
# overrides them with -D on the cmake command line.
set(QUBLO_SENTRY_DSN "" CACHE STRING "Error-tracking DSN; empty turns error reporting off")
set(QUBLO_UPDATE_SERVER "https://qublo.app" CACHE STRING "Web server that serves /version-compress.json")
set(QUBLO_WEBSITE_URL "https://qublo.app" CACHE STRING "Product web site opened by the header's web button")
set(QUBLO_SUPPORT_EMAIL "support@qublo.app" CACHE STRING "Support e-mail address")

# FFmpeg mirrors: version-pinned Windows ZIP builds. A mirror is used only when its SHA-256 pin is
# set; whoever makes a release build fills the pins in (see README).
set(QUBLO_MIRROR_1_URL "https://github.com/qublo-app/ffmpeg-mirror/releases/download/ffmpeg-7.1/ffmpeg.zip?download=true" CACHE STRING "FFmpeg mirror 1")
set(QUBLO_MIRROR_1_SHA256 "" CACHE STRING "SHA-256 of the archive at mirror 1")
set(QUBLO_MIRROR_2_URL "https://github.com/BtbN/FFmpeg-Builds/releases/download/autobuild-2024-12-31-12-55/ffmpeg-master-latest-win64-gpl.zip" CACHE STRING "FFmpeg mirror 2")
set(QUBLO_MIRROR_2_SHA256 "" CACHE STRING "SHA-256 of the archive at mirror 2")
set(QUBLO_MIRROR_3_URL "https://www.gyan.dev/ffmpeg/builds/packages/ffmpeg-7.1-essentials_build/ffmpeg-release-essentials.zip" CACHE STRING "FFmpeg mirror 3")
set(QUBLO_MIRROR_3_SHA256 "" CACHE STRING "SHA-256 of the archive at mirror 3")

# The largest FFmpeg archive a mirror may deliver, in MiB, well above the size of the real archives.
# A larger one fails that mirror's attempt; an answer that announces more fails before its body.
set(QUBLO_FFMPEG_MAX_ARCHIVE_MIB "512" CACHE STRING "Largest FFmpeg archive the download accepts, in MiB")
if(NOT QUBLO_FFMPEG_MAX_ARCHIVE_MIB MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QUBLO_FFMPEG_MAX_ARCHIVE_MIB must be a positive whole number of MiB")
endif()
