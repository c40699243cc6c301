#pragma once

#include <QLoggingCategory>

// Every component logs under its own category "com.marrowfinches.tessaline.<Category>",
// so that QT_LOGGING_RULES can switch a single room on:
//
//   TESSALINE_LOGGING_CATEGORY(lcNotchWindow, "NotchWindow")   // in the .cpp
//
// User text is logged only as its length; tokens, codes and secrets never.
#define TESSALINE_LOG_DOMAIN "com.marrowfinches.tessaline"
#define TESSALINE_LOGGING_CATEGORY(name, category) Q_LOGGING_CATEGORY(name, TESSALINE_LOG_DOMAIN "." category)
#define TESSALINE_DECLARE_LOGGING_CATEGORY(name) Q_DECLARE_LOGGING_CATEGORY(name)
