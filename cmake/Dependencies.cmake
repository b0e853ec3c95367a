# Every third-party library the project links, found once for all targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(Iconv REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
# The limits on the pages' scripts take over some of the script engine's own
# functions, and were verified against this version of it. The distribution
# updates its engine, so another version is built all the same: the
# application's start-up check then says, in its log, which hooks hold.
set(QX_JSC_VERIFIED_MAJOR 2)
set(QX_JSC_VERIFIED_MINOR 50)
if(NOT JSC_VERSION MATCHES "^${QX_JSC_VERIFIED_MAJOR}\\.${QX_JSC_VERIFIED_MINOR}(\\.|$)")
  message(NOTICE "JavaScriptCore ${JSC_VERSION} is installed; the limits on page scripts were verified with "
                 "${QX_JSC_VERIFIED_MAJOR}.${QX_JSC_VERIFIED_MINOR}. The build goes on: at start-up the "
                 "application checks each hook on the engine and logs any that does not hold.")
endif()
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
if(QX_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QX_BENCH)
  find_package(benchmark REQUIRED)
endif()
