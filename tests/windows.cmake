# The engine's tests in the Windows build, run under wine through the
# cross-compiling emulator (scripts/wine-run). The folders that build here
# are listed; README "Windows" says which do not yet, and why.
set(_portable_support TempDir.cc UserFolders.cc ZipFixture.cc CpuTime.cc TestSockets.cc LoopbackListen.cc
  SessionTestServer.cc ScriptedHttpServer.cc RangeServer.cc HeadlessWindow.cc
  # Windows forms of fixtures that stand on Linux services.
  windows/TestTls.cc windows/FaultFixtures.cc)
list(TRANSFORM _portable_support PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/support/)
# The archive fixture deflates with zlib.
pkg_check_modules(TEST_ZLIB REQUIRED IMPORTED_TARGET zlib)
add_library(vantexor_testsupport STATIC ${_portable_support})
target_include_directories(vantexor_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantexor_testsupport PUBLIC vantexor_options vantexor::base vantexor::platform
  GTest::gtest ws2_32 PRIVATE PkgConfig::TEST_ZLIB)

# Each test process has a HKEY_CURRENT_USER of its own.
set(_registry_sandbox ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/RegistrySandbox.cc)

# Test files that do not build for Windows yet, each with its reason.
set(VANTEXOR_WINDOWS_NOT_YET
  # fork() and waitpid() start the second holder of the named lock
  base/CBWaitableObject_test.cc
  # the test TLS servers (a TLS library the mingw tree lacks), and the test
  # proxy's POSIX sockets
  http/HttpsSession_test.cc
  http/ProxyAndIpv6_test.cc
  # the tools are started through the POSIX child process fixture (fork,
  # signals) against a native nginx; under wine the tools are run by
  # bench/windows_fetch_bench.sh and bench/windows_cross_resume.sh
  downloads/vantexor_fetch_test.cc
  downloads/vantexor_publish_test.cc
  # file modes and the umask, a mounted tmpfs, the file size limit
  extraction/CExtrZipPosix_test.cc)

# Tests that build but do not run under wine, each with its reason. Every
# other test of the folders above runs; these are left out of CTest's list.
set(VANTEXOR_WINDOWS_NOT_RUN
  # The fault fixtures that stand on Linux services have no Windows form
  # yet (tests/support/windows/FaultFixtures.cc): a process's file size
  # limit (setrlimit) for a disk that refuses writes,
  SessionTest.FailedWriteEndsTheBodyAsAResult
  CRangeFile.RunThatFailsIsNotCountedAndNothingAfterItIsWritten
  CRangeFile.GatheredRunThatFailsInWriteOutIsNotCounted
  CRangeFile.RefusedWritesAmongManyWorkersCountOnlyWhatIsInTheFile
  CHttpSplitDownloader.FileSizeLimitEndsTheDownloadAsAFailedWrite
  CHttpSplitDownloader.SmallFileInMemoryThatCannotBeWrittenIsAFailedWrite
  # a file lease (fcntl F_SETLEASE) for a stalled file system,
  HttpWorkTest.BoundedStopLeavesARequestHeldInItsFileOpen
  # a small tmpfs mount, or a small ext4 disk in a loop-mounted image, for
  # a full disk,
  CMultiFileDownloader.DownloadLargerThanTheFreeSpaceDoesNotStart
  CHttpSplitDownloader.FullDiskEndsTheDownloadWithWhatIsOnDiskRecorded
  CHttpSplitDownloader.FullRealDiskFillsWithDataAndTheResumeFinishesOnceThereIsRoom
  # the system's nginx, started as a POSIX child process.
  CMultiFileDownloader.FreshGameFromNginxWithThirtyTwoWorkers
  CMultiFileDownloader.EmptyFileAndNamesWithBlanksAndHashFromNginx
  CMultiFileDownloader.ConnectionsGrowOnlyWhereEachIsLimited
  # Windows has no permission bits: a program is one by its extension.
  CMultiFileDownloader.ProgramIsPutInPlaceRunnable
  # The shell commands' Linux forms: programs that are shell scripts with
  # an execute permission, desktop entries, the applications menu's
  # folders, the desktop's address opener. Their Windows forms (a process,
  # a .lnk through the system's shortcut object, the Start menu, opening
  # an address) are tested in tests/platform/windows/shell_windows_test.cc.
  AppExecute.*
  AppCreateShortCut.WritesADesktopEntryWithTheTargetQuoted
  AppCreateStartMenu.CreatesOnlyTheMissingFoldersBelowTheMenuFolder
  AppCreateStartMenu.AMenuFolderPathTooLongForItsBufferAnswersOne
  AppOpenBrowser.OpensTheAddressWithTheDefaultHandler
  # The registry tool on its database file (--db, check) and as a child
  # process; on Windows it works on the system's registry, shown by
  # tests/tools/windows_reg_query.sh (the CTest test vantexor_reg_exe_on_the_registry).
  RegistryToolTest.SetsListsReadsAndDeletes
  RegistryToolTest.DamagedDatabaseIsToldAndLeftAsItIs
  RegistryToolTest.TheProgramUsesTheUsersConfigFolder
  # A wine difference: a text value written without its terminating zero
  # is stored with one added (Windows keeps the bytes as written), so the
  # unterminated case reads back as a good folder.
  DownloadFolderTest.UnusableStoredValues
  # The system's registry has no triggers to make a deletion fail halfway
  # (the test is built only with the database store).
  RegistryCommands.FailedDeletionLeavesWhatItDeletedDeleted
  # 65,537 files and an entry over 4 GiB: about a minute alone under wine,
  # past the time-out beside the other tests (every file operation goes
  # through the one wineserver). The Zip64 reading it shows is the shared
  # code of platform/common, run by the Linux build.
  CExtrZipTest.Zip64ArchivesAreExtracted)
list(JOIN VANTEXOR_WINDOWS_NOT_RUN ":" _not_run)
set(_not_run_filter "-${_not_run}")

function(vantexor_test_folder name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(_skipped ${VANTEXOR_WINDOWS_NOT_YET})
    list(REMOVE_ITEM _tests ${PROJECT_SOURCE_DIR}/tests/${_skipped})
  endforeach()
  # Most tests take well under a second under wine, the slowest (a server
  # at one byte a second, 3,000 files written and checked) 13 to 20 s alone,
  # and every file operation of every test goes through the one wineserver:
  # the time-out is the Linux tests' own.
  vantexor_test(${name}_tests SOURCES ${_tests} ${_registry_sandbox} DEPS vantexor_testsupport ${ARG_DEPS}
    LABELS windows ${ARG_LABELS} TIMEOUT 120 FILTER "${_not_run_filter}")
endfunction()

foreach(_folder base documents reporting session http downloads system extraction)
  add_subdirectory(${_folder})
endforeach()

# The platform services' tests that need no Linux fixture, and the Windows
# backend's own (tests/platform/windows/). The other files of
# tests/platform test the Linux backend itself (its database store, ELF
# notes, memfd copies, mounts, libzip, GdkPixbuf, the WebKit script check);
# their Windows counterparts are tested in tests/platform/windows/.
vantexor_test(platform_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/files_positioned_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/paths_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/signature_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/uiloop_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/registry_windows_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/shell_windows_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/services_windows_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/archive_windows_test.cc
          ${_registry_sandbox}
  DEPS vantexor_testsupport advapi32 ole32 uuid LABELS windows threaded TIMEOUT 120)
# The services' tests put copies of a real program of the build in place.
target_compile_definitions(platform_tests PRIVATE VANTEXOR_FETCH_EXE="$<TARGET_FILE:vantexor-fetch>"
  VANTEXOR_VERSION_QUAD=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK})
add_dependencies(platform_tests vantexor-fetch)

# vantexor-reg.exe on the system's registry, read back by wine's reg tool.
add_test(NAME vantexor_reg_exe_on_the_registry
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/windows_reg_query.sh ${CMAKE_BINARY_DIR}/wine-prefix
          $<TARGET_FILE:vantexor-reg>)
set_tests_properties(vantexor_reg_exe_on_the_registry PROPERTIES LABELS windows TIMEOUT 60)
