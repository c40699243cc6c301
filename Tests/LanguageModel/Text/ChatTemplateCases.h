#pragma once

#include <string>
#include <vector>

// The table of templates and variables that the interpreter must render
// exactly as the reference renderer does.
struct Case
{
    const char *name;
    std::string templateText; // "@file" reads Tests/Support/LanguageModel/templates/file
    const char *variables;    // a JSON object
};

const std::vector<Case> &cases();
