cmake_minimum_required(VERSION 3.20)
# Reads every include line of tarvikd/ under SOURCE_ROOT and fails on one that names an operating
# system's header in a file other than the host seam's: host_*posix.cpp, host_*windows.cpp or
# host_*win32.cpp, and the service managers' service_manager_*.cpp. Everything else in the service
# reaches the system through host.h, so that another system is a new file beside them, not an edit
# all over.
set(os_headers
  "^(sys|netinet|arpa|net|linux|systemd)/"
  "^(unistd|fcntl|poll|signal|pthread|netdb|dirent|termios|dlfcn|syslog|pwd|grp|spawn|sched|ifaddrs)\\.h$"
  "^csignal$"
  "^win[a-z0-9]*\\.h$"
  "^(ws2tcpip|ws2def|mswsock|iphlpapi|afunix|bcrypt|ntsecapi|shlobj|knownfolders|aclapi|sddl|userenv)\\.h$"
  "^(io|direct|process|tchar)\\.h$")
set(seam_files "^host(_[a-z0-9_]+)?_(posix|windows|win32)\\.cpp$" "^service_manager_[a-z0-9_]+\\.cpp$")

set(faults "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_ROOT}/tarvikd
     ${SOURCE_ROOT}/tarvikd/*.h ${SOURCE_ROOT}/tarvikd/*.hpp ${SOURCE_ROOT}/tarvikd/*.c
     ${SOURCE_ROOT}/tarvikd/*.cc ${SOURCE_ROOT}/tarvikd/*.cpp)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no sources under ${SOURCE_ROOT}/tarvikd")
endif()
foreach(file ${files})
  set(seam FALSE)
  foreach(pattern ${seam_files})
    if(file MATCHES "${pattern}")
      set(seam TRUE)
    endif()
  endforeach()
  file(STRINGS ${SOURCE_ROOT}/tarvikd/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" included "${line}")
    # Windows' headers are found whatever their case.
    string(TOLOWER "${included}" name)
    foreach(pattern ${os_headers})
      if(name MATCHES "${pattern}")
        if(seam)
          message(STATUS "host seam: tarvikd/${file} includes ${included}")
        else()
          list(APPEND faults "tarvikd/${file}: ${included}")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "operating system headers outside the host seam (reach them through tarvikd/host.h):\n  ${text}")
endif()
