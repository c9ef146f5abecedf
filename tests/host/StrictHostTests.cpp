// The built bundle in the strict host (StrictHost.h): a host that holds its lock
// across every call into the plug-in and takes it again for every callback, as
// DAWs that serialise their plug-in calls do. A callback the plug-in makes from
// inside a host's call hangs such a host for good; here it fails the test.
// After each scenario the plug-in's message thread gets its pass (a bounded wait
// for the notification it owes the host), then everything the host shows must
// be what the plug-in's own state holds.

#include "StrictHost.h"

#include "ExpectedParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace orvane::test::strict
{

namespace
{
using Steinberg::kResultOk;
using Steinberg::Vst::kParamValuesChanged;

Module* module = nullptr;

// Opened once for the program: ModuleEntry at the start, ModuleExit at the end.
class ModuleEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        const char* other = std::getenv ("ORVANE_TEST_VST3_BUNDLE");
        module = new Module (other != nullptr && *other != 0 ? other : ORVANE_TEST_VST3_BUNDLE);
    }
    void TearDown() override
    {
        delete module;
        module = nullptr;
    }
};

std::string listed (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

// The values of two views of the parameters that differ, by name.
std::vector<std::string> differences (const std::vector<Parameter>& parameters, const std::vector<double>& shown,
                                      const std::vector<double>& expected)
{
    std::vector<std::string> found;
    if (shown.size() != parameters.size() || expected.size() != parameters.size())
        return {"read " + std::to_string (shown.size()) + " and " + std::to_string (expected.size()) + " values of " +
                std::to_string (parameters.size())};
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (std::abs (shown[i] - expected[i]) > 1.0e-6)
        {
            std::ostringstream line;
            line << parameters[i].title << ": " << shown[i] << ", expected " << expected[i];
            found.push_back (line.str());
        }
    return found;
}

bool isRegular (const Parameter& parameter)
{
    using Steinberg::Vst::ParameterInfo;
    return (parameter.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsBypass)) == 0;
}

std::size_t indexOf (const Host& host, const Parameter& parameter)
{
    return (std::size_t) (&parameter - host.parameters().data());
}

// Programs in an order in which each differs from the one before.
constexpr int programOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};

class StrictHost : public testing::TestWithParam<Wiring>
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (module->isOpen()) << module->error();
        host = std::make_unique<Host> (*module, GetParam());
        ASSERT_TRUE (host->isReady()) << host->error();
        ASSERT_TRUE (host->configure ({2, 2, 0}));
        ASSERT_TRUE (host->process (4));
        ASSERT_TRUE (host->settle()) << "the plug-in kept calling back during set-up";
        expectNoFailures ("set-up");

        program = host->programParameter();
        ASSERT_NE (program, nullptr) << "no parameter with kIsProgramChange";
        ASSERT_EQ (program->stepCount, hostcheck::expectedProgramCount - 1);
    }

    void TearDown() override
    {
        if (host == nullptr)
            return;
        host->settle();
        host->close();
        expectNoFailures ("closing");
        std::cout << "[ callbacks ] " << summary (*host) << "\n";
    }

    // Each failure the host recorded is reported once, with the scenario it came in.
    void expectNoFailures (const std::string& when)
    {
        const auto failures = host->failures();
        const std::vector<std::string> fresh (failures.begin() + (std::ptrdiff_t)std::min (reported, failures.size()), failures.end());
        reported = failures.size();
        EXPECT_TRUE (fresh.empty()) << wiringName (GetParam()) << " wiring, " << when << ":\n" << listed (fresh);
    }

    static std::string summary (const Host& host)
    {
        std::ostringstream text;
        const auto counts = host.callbackCounts();
        if (counts.empty())
            text << "none";
        for (const auto& [what, count] : counts)
            text << (&what == &counts.begin()->first ? "" : "; ") << what << ": " << count;
        return text.str();
    }

    double programValue (int index) const { return index / (double)program->stepCount; }

    // The one pass of the plug-in's message loop a host gives it: a bounded wait for
    // the notification that every value may have changed.
    void waitForValuesNotification (int since, const std::string& scenario)
    {
        EXPECT_TRUE (host->waitForRestart (kParamValuesChanged, since))
            << scenario << ": no restartComponent (kParamValuesChanged) reached the host within 300 polls of 10 ms";
    }

    // What the host shows against the plug-in's own saved state, restored into a second
    // instance. That one has no handler, so nothing there can call back: it only
    // reads what the plug-in makes of the state. Returns its values.
    std::vector<double> expectHostShowsPluginState (const std::string& scenario)
    {
        const auto shown = host->values();
        const auto state = host->saveState();
        EXPECT_FALSE (state.empty()) << scenario;

        Host reference (*module, GetParam(), false);
        EXPECT_TRUE (reference.isReady()) << reference.error();
        if (!reference.isReady())
            return {};
        EXPECT_TRUE (reference.restoreState (state)) << scenario << ": the plug-in's own state was refused";
        reference.settle();
        const auto expected = reference.values();
        reference.close();
        const auto referenceFailures = reference.failures();
        EXPECT_TRUE (referenceFailures.empty()) << scenario << ", restoring the state into a second instance:\n"
                                                << listed (referenceFailures);

        const auto differing = differences (host->parameters(), shown, expected);
        EXPECT_TRUE (differing.empty()) << scenario << ": the host shows other values than the plug-in's own state holds:\n"
                                        << listed (differing);
        return expected;
    }

    // The values a host re-read when it was told they changed are the ones it reads now.
    void expectValuesAtRestartAreCurrent (const std::string& scenario)
    {
        if (host->restarts (kParamValuesChanged) == 0)
            return; // nothing was re-read; the wait for the notification has failed already
        const auto differing = differences (host->parameters(), host->valuesAtLastRestart(), host->values());
        EXPECT_TRUE (differing.empty()) << scenario << ": the values the host read at kParamValuesChanged were not yet the new ones:\n"
                                        << listed (differing);
    }

    int regularValuesChanged (const std::vector<double>& before, const std::vector<double>& after) const
    {
        int changed = 0;
        for (const auto& parameter : host->parameters())
        {
            const auto i = indexOf (*host, parameter);
            if (isRegular (parameter) && i < before.size() && i < after.size() && std::abs (before[i] - after[i]) > 1.0e-6)
                ++changed;
        }
        return changed;
    }

    std::unique_ptr<Host> host;
    const Parameter* program = nullptr;
    std::size_t reported = 0;
};

// What a host reads before it uses the plug-in: the parameters with their special
// flags, the program list, and the framework's link between the two sides, made
// through the host's proxies where there are some.
TEST_P (StrictHost, ParametersProgramsAndConnection)
{
    int regular = 0, bypasses = 0, programs = 0;
    for (const auto& parameter : host->parameters())
    {
        using Steinberg::Vst::ParameterInfo;
        regular += isRegular (parameter) ? 1 : 0;
        bypasses += (parameter.flags & ParameterInfo::kIsBypass) != 0 ? 1 : 0;
        programs += (parameter.flags & ParameterInfo::kIsProgramChange) != 0 ? 1 : 0;
    }
    EXPECT_EQ (regular, hostcheck::expectedParameterCount);
    EXPECT_EQ (bypasses, 1);
    EXPECT_EQ (programs, 1);

    const auto names = host->programNames();
    ASSERT_EQ ((int)names.size(), hostcheck::expectedProgramCount);
    for (int i = 0; i < hostcheck::expectedProgramCount; ++i)
        EXPECT_EQ (names[(std::size_t)i], hostcheck::expectedProgramNames[i]) << "program " << i;

    if (GetParam() == Wiring::proxied)
        EXPECT_FALSE (host->forwardedMessages().empty()) << "the component and the controller never talked through the host's proxies";
    else
        EXPECT_TRUE (host->forwardedMessages().empty());

    expectHostShowsPluginState ("after set-up");
}

// Every factory program selected as a host's own preset menu does: the
// program-change parameter through IEditController::setParamNormalized.
TEST_P (StrictHost, ProgramsThroughTheController)
{
    const auto names = host->programNames();
    ASSERT_EQ ((int)names.size(), hostcheck::expectedProgramCount);
    auto previous = host->values();

    for (const int index : programOrder)
    {
        const auto scenario = "program " + std::to_string (index) + " \"" + names[(std::size_t)index] + "\" through setParamNormalized";
        const auto before = host->restarts (kParamValuesChanged);
        EXPECT_EQ (host->setParameter ("IEditController::setParamNormalized (program change)", program->id, programValue (index)),
                   kResultOk);
        expectNoFailures (scenario);
        waitForValuesNotification (before, scenario);
        ASSERT_TRUE (host->process (2));

        const auto shown = host->values();
        EXPECT_NEAR (shown[indexOf (*host, *program)], programValue (index), 1.0e-9) << scenario;
        EXPECT_GT (regularValuesChanged (previous, shown), 0) << scenario << ": the host still shows the previous program";
        expectValuesAtRestartAreCurrent (scenario);
        expectHostShowsPluginState (scenario);
        expectNoFailures (scenario);
        if (HasFailure())
            return; // one program tells; sixteen copies of it do not
        previous = shown;
    }
}

// A program change in process() during playback, as a host plays automation of the
// program-change parameter; the host passes the automated value to the controller
// after the block, as the format asks of hosts.
TEST_P (StrictHost, ProgramsThroughProcessDuringPlayback)
{
    const auto names = host->programNames();
    ASSERT_EQ ((int)names.size(), hostcheck::expectedProgramCount);
    ASSERT_TRUE (host->process (2, {}, true));
    auto previous = host->values();

    for (const int index : programOrder)
    {
        const auto scenario = "program " + std::to_string (index) + " \"" + names[(std::size_t)index] + "\" through process()";
        const auto before = host->restarts (kParamValuesChanged);
        ASSERT_TRUE (host->process (1, {{program->id, programValue (index)}}, true));
        EXPECT_EQ (host->setParameter ("IEditController::setParamNormalized (automated program change)", program->id, programValue (index)),
                   kResultOk);
        ASSERT_TRUE (host->process (2, {}, true));
        expectNoFailures (scenario);
        waitForValuesNotification (before, scenario);

        const auto shown = host->values();
        EXPECT_NEAR (shown[indexOf (*host, *program)], programValue (index), 1.0e-9) << scenario;
        EXPECT_GT (regularValuesChanged (previous, shown), 0) << scenario << ": the host still shows the previous program";
        expectValuesAtRestartAreCurrent (scenario);
        expectHostShowsPluginState (scenario);
        expectNoFailures (scenario);
        if (HasFailure())
            return;
        previous = shown;
    }
}

// A project loaded into a running instance: the component's state, saved by another
// instance in another program, given to IComponent::setState and then to
// IEditController::setComponentState.
TEST_P (StrictHost, StateRestore)
{
    for (const int index : {13, 3, 14, 0, 7})
    {
        const auto scenario = "state of program " + std::to_string (index);

        // The state comes from an instance without a handler: nothing can call back there.
        Host source (*module, GetParam(), false);
        ASSERT_TRUE (source.isReady()) << source.error();
        ASSERT_EQ (source.setParameter ("IEditController::setParamNormalized (program change)", program->id, programValue (index)),
                   kResultOk);
        const auto sourceValues = source.values();
        const auto state = source.saveState();
        source.close();
        ASSERT_TRUE (source.failures().empty()) << listed (source.failures());

        const auto before = host->restarts (kParamValuesChanged);
        EXPECT_TRUE (host->restoreState (state)) << scenario;
        expectNoFailures (scenario);
        waitForValuesNotification (before, scenario);
        ASSERT_TRUE (host->process (2));

        const auto shown = host->values();
        EXPECT_NEAR (shown[indexOf (*host, *program)], programValue (index), 1.0e-9) << scenario;
        const auto fromSource = differences (host->parameters(), shown, sourceValues);
        EXPECT_TRUE (fromSource.empty()) << scenario << ": the host shows other values than the instance that saved it:\n"
                                         << listed (fromSource);
        expectValuesAtRestartAreCurrent (scenario);
        expectHostShowsPluginState (scenario);
        expectNoFailures (scenario);
        if (HasFailure())
            return;
    }
}

// Bus changes as a host makes them when a track's channels change: deactivated,
// new arrangements, the side-chain bus on or off, activated, processed. The
// parameters stay as they were.
TEST_P (StrictHost, BusChanges)
{
    // Every switch and choice one step from its start, as a user sets them in the
    // host's generic editor, so that a reset would show.
    for (const auto& parameter : host->parameters())
        if (isRegular (parameter) && parameter.stepCount > 0)
            host->setParameter ("IEditController::setParamNormalized", parameter.id, 1.0 / parameter.stepCount);
    ASSERT_TRUE (host->process (2));
    ASSERT_TRUE (host->settle());
    const auto settings = expectHostShowsPluginState ("switches and choices set");

    const Layout layouts[] = {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 2, 1}, {2, 2, 2}, {1, 2, 2}, {2, 2, 0}};
    for (const auto& layout : layouts)
    {
        const auto scenario = std::to_string (layout.inputChannels) + " -> " + std::to_string (layout.outputChannels) + ", side-chain " +
                              (layout.sideChainChannels == 0 ? std::string ("off") : std::to_string (layout.sideChainChannels));
        ASSERT_TRUE (host->configure (layout)) << scenario << "\n" << listed (host->failures());
        ASSERT_TRUE (host->process (8)) << scenario << "\n" << listed (host->failures());
        EXPECT_TRUE (host->settle()) << scenario << ": the plug-in kept calling back";

        const auto differing = differences (host->parameters(), host->values(), settings);
        EXPECT_TRUE (differing.empty()) << scenario << ": the bus change changed parameters:\n" << listed (differing);
        expectHostShowsPluginState (scenario);
        expectNoFailures (scenario);
        if (HasFailure())
            return;
    }
}

// The host's bypass switch, through the controller and as automation in process().
TEST_P (StrictHost, Bypass)
{
    const auto* bypass = host->bypassParameter();
    ASSERT_NE (bypass, nullptr) << "no parameter with kIsBypass";
    const auto bypassIndex = indexOf (*host, *bypass);

    struct Step
    {
        bool throughProcess;
        double value;
    };
    for (const auto& step : {Step{false, 1.0}, Step{false, 0.0}, Step{true, 1.0}, Step{true, 0.0}})
    {
        const auto scenario = std::string ("bypass ") + (step.value != 0.0 ? "on" : "off") + " through " +
                              (step.throughProcess ? "process()" : "setParamNormalized");
        if (step.throughProcess)
        {
            ASSERT_TRUE (host->process (1, {{bypass->id, step.value}}, true));
            host->setParameter ("IEditController::setParamNormalized (automated bypass)", bypass->id, step.value);
            ASSERT_TRUE (host->process (2, {}, true));
        }
        else
        {
            EXPECT_EQ (host->setParameter ("IEditController::setParamNormalized (bypass)", bypass->id, step.value), kResultOk);
            ASSERT_TRUE (host->process (2));
        }
        expectNoFailures (scenario);
        EXPECT_TRUE (host->settle()) << scenario << ": the plug-in kept calling back";

        EXPECT_EQ (host->values()[bypassIndex], step.value) << scenario;
        const auto expected = expectHostShowsPluginState (scenario);
        if (expected.size() > bypassIndex)
        {
            EXPECT_EQ (expected[bypassIndex], step.value) << scenario << ": the plug-in's own state has the other bypass";
        }
        expectNoFailures (scenario);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Wirings, StrictHost, testing::Values (Wiring::direct, Wiring::proxied),
                          [] (const testing::TestParamInfo<Wiring>& wiring) { return std::string (wiringName (wiring.param)); });

} // namespace
} // namespace orvane::test::strict

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (new orvane::test::strict::ModuleEnvironment);
    return RUN_ALL_TESTS();
}
