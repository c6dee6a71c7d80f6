# Writes the source file that holds the build time stamp of the program, in
# the form "Sun Oct 11 08:55:05 2009" (local time; SOURCE_DATE_EPOCH, when
# set, gives a reproducible stamp). Called by the build with -DOUT=<file>.
string(TIMESTAMP day "%d")
string(REGEX REPLACE "^0" " " day "${day}")
string(TIMESTAMP stamp "%a %b ${day} %H:%M:%S %Y")
file(WRITE "${OUT}.new"
  "// Written by the build: the time this program was built.\n"
  "extern const char kBuildDate[];\n"
  "extern const char kBuildDate[] = \"${stamp}\";\n")
file(RENAME "${OUT}.new" "${OUT}")
