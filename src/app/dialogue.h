// The dialogue: the run without arguments, from the banner to the exit
// status, between test.stl and test3.stl in the working folder.
#pragma once

namespace tubewrap {

inline constexpr float default_tube_radius = 100.0f;

#ifdef _WIN32
inline constexpr const char* input_path = "C:\\test.stl";
inline constexpr const char* output_path = "C:\\test3.stl";
#else
// Without drive letters, both files sit in the working directory.
inline constexpr const char* input_path = "test.stl";
inline constexpr const char* output_path = "test3.stl";
#endif

// Exit status 0 when the whole output was written, 1 on any failure.
int run_dialogue();

} // namespace tubewrap
