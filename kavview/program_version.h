#pragma once

// The version the program shows: in its About box and for --version.
constexpr char kProgramVersion[] = "1.0.0.1";
