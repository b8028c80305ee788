/*
 * Checks that a named marker has one holder at a time and that isMarkerHeld reports it, within
 * this process and across two. A RunningMarker keeps the name for its own lifetime; a later one on
 * the same name is constructed all the same but does not hold it. For the second process the
 * helper takes the marker and is led through the signal files "ready", "release" and "done".
 */
#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <cstdlib>

using tova::platform::isMarkerHeld;
using tova::platform::RunningMarker;

namespace {

// A name of its own for every run, so that parallel runs and a real client do not meet.
std::string uniqueName(const testfiles::TempFolder &folder)
{
    const std::string path = folder.path();
    // Uses the last part of the folder's path: "/tmp/abc" gives "TovaTest-abc".
    return "TovaTest-" + path.substr(path.find_last_of("\\/") + 1);
}

} // namespace

TEST_CASE(markerHeldWithinThisProcess)
{
    const testfiles::TempFolder folder;
#ifndef _WIN32
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
#endif
    const std::string name = uniqueName(folder);
    CHECK(!isMarkerHeld(name));
    {
        const RunningMarker marker(name);
        CHECK(marker.isHeld());
        CHECK(isMarkerHeld(name));
        const RunningMarker second(name);
        CHECK(!second.isHeld());
#ifndef _WIN32
        // The lock file lies in XDG_RUNTIME_DIR, which therefore has to be set before the first
        // marker is touched.
        CHECK(testfiles::exists(folder / (name + ".lock")));
#endif
    }
    CHECK(!isMarkerHeld(name));
    CHECK(RunningMarker(name).isHeld());
}

TEST_CASE(markerHeldByAnotherProcess)
{
    const testfiles::TempFolder folder;
#ifndef _WIN32
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
#endif
    const std::string name = uniqueName(folder);
    CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                    "hold " + name + " \"" + folder.path() + "\"",
                                    folder.path()));
    CHECK(testfiles::waitForFile(folder / "ready"));
    CHECK(isMarkerHeld(name));
    CHECK(!RunningMarker(name).isHeld());
    // The refused attempt must not have freed the marker that the other process holds.
    CHECK(isMarkerHeld(name));
    CHECK(testfiles::writeFile(folder / "release", ""));
    // After "release" the helper still needs a moment to let go, so asking before "done" could
    // find the marker held.
    CHECK(testfiles::waitForFile(folder / "done"));
    CHECK(!isMarkerHeld(name));
    CHECK(!testfiles::exists(folder / "refused"));
}

#ifdef _WIN32
// A client running with more rights than the launcher refuses it the marker: it runs all the
// same, and asking must say so.
TEST_CASE(markerThatMayNotBeOpenedIsHeld)
{
    const testfiles::TempFolder folder;
    const std::string name = uniqueName(folder);
    CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                    "hold-denied " + name + " \"" + folder.path() + "\"",
                                    folder.path()));
    CHECK(testfiles::waitForFile(folder / "ready"));
    CHECK(isMarkerHeld(name));
    CHECK(!RunningMarker(name).isHeld());
    CHECK(testfiles::writeFile(folder / "release", ""));
    CHECK(testfiles::waitForFile(folder / "done"));
    CHECK(!isMarkerHeld(name));
}
#endif
