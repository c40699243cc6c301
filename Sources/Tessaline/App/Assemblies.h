#pragma once

namespace Tessaline {

class AppDelegate;

// The feature rooms' assemblies, in the order the delegate runs them. Each
// builds its room's long-lived objects from the shared services into the
// delegate, which owns them (build, from the delegate's constructor), and
// fills their callbacks at its step of the launch sequence (connect). The
// rules between rooms stay with the delegate; the delegate's members that
// belong to one room are defined beside its assembly.
struct CalendarAssembly
{
    static void build(AppDelegate &app);
};

struct SpeechAssembly
{
    static void build(AppDelegate &app);
};

struct AccountAssembly
{
    static void build(AppDelegate &app);
};

struct ConversationAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct MediaAssembly
{
    static void build(AppDelegate &app);
};

struct ProactiveAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct DictationAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct OnboardingAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct HotkeyAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct SystemHUDAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct NotchAssembly
{
    static void build(AppDelegate &app);
};

struct SelectionAssembly
{
    static void build(AppDelegate &app);
    static void connect(AppDelegate &app);
};

struct SettingsAssembly
{
    static void build(AppDelegate &app);
};

struct ScreenAwarenessAssembly
{
    static void build(AppDelegate &app);
};

// Its objects are made on first use; connect makes them.
struct NotetakerAssembly
{
    static void connect(AppDelegate &app);
};

} // namespace Tessaline
