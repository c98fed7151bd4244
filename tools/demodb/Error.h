#pragma once
// The one failure type of the builder: a Spanish message for the user, shown on stderr by main.
// The tool stays free of Qt, so it does not use the class library's Exception (a QString type).
#include <stdexcept>
#include <string>

namespace demodb {

class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A wrong command line: main adds the hint to read --help and exits with code 2.
class UsageError : public BuildError {
public:
    using BuildError::BuildError;
};

} // namespace demodb
