# No source file: the help text.
qmvcrypt
