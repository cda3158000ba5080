# `cpack -G DEB` in the build folder: one Debian package of everything
# `cmake --install` puts in place, under /usr. The tool finds the plug-in and
# the frei0r filter finds it too by paths relative to their own folders, so
# the same files work under any prefix; /usr/lib/frei0r-1 is where ffmpeg,
# melt and GStreamer's frei0r elements look on Debian.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME facetta)
set(CPACK_PACKAGE_VENDOR "The Facetta developers")
set(CPACK_PACKAGE_CONTACT "The Facetta developers <facetta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bevel effect plug-in with a command-line tool and a frei0r filter")
set(CPACK_PACKAGE_DESCRIPTION
  "Facetta gives the opaque content of images and video frames a bevelled look,\n"
  "lit from a chosen angle with a chosen colour and intensity. The package holds\n"
  "the plug-in, the facetta tool (render, info, live preview in a browser) with\n"
  "its manual page and bash completion, a frei0r filter for ffmpeg, MLT and\n"
  "GStreamer with a melt profile, and the facetta module for Python, on NumPy\n"
  "arrays and image files, where it was built with pybind11.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the installed files link (OpenImageIO, oneTBB, ISA-L, libwebp,
# cpp-httplib, zlib, the C++ runtime) become Depends with the versions their
# packages declare. Debian: dpkg-dev.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module renders NumPy arrays; it imports without them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, melt, gstreamer1.0-plugins-bad, python3-numpy")
include(CPack)
