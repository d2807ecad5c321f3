# The browser build: emscripten's OpenAL over Web Audio.
set(OPENAL_LIBRARY "-lopenal")
set(OPENAL_INCLUDE_DIR "")
set(OPENAL_FOUND TRUE)
set(OpenAL_FOUND TRUE)
