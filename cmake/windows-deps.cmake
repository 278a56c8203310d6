# The Windows build's libraries, under the names the modules link on Linux.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(SQLiteCpp CONFIG REQUIRED)
# The static zlib, for an exe that needs no DLL of its own; libcurl links it too.
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(expat CONFIG REQUIRED)

find_package(fmt CONFIG REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
  ${TAVRIX_WINDOWS_DEPS}/include)

add_library(PkgConfig::CURL INTERFACE IMPORTED)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)
target_compile_definitions(PkgConfig::CURL INTERFACE CURL_STATICLIB)
add_library(PkgConfig::EXPAT INTERFACE IMPORTED)
target_link_libraries(PkgConfig::EXPAT INTERFACE expat::expat)
target_compile_definitions(PkgConfig::EXPAT INTERFACE XML_STATIC)

# cpp-httplib (defined beside the Linux one) over winsock, plain HTTP: the
# agent serves and tests only on loopback.
set(httplib_libraries ws2_32)

# Secure random and SHA-256 come from Windows' BCrypt.
set(TAVRIX_CRYPTO bcrypt)

# GCC 12 warns of overlapping copies inside libstdc++'s std::string at -O3
# where there are none (GCC bug 105329); the Linux builds are at -O2.
add_compile_options(-Wno-restrict)

# Windows 10 and later.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)
