// Gives the tests' shared precompiled header a target of its own to be built in.
