#include "Lv2MessageThread.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace orvane::entry
{

namespace
{
    // The name the framework gives its LV2 message thread.
    constexpr const char* frameworkThreadName = "JUCE Plugin Message Thread";
    // Events registered after the loop last looked are picked up within this time.
    constexpr int backstopMilliseconds = 500;

    std::atomic<bool> handBack { false };
    std::atomic<bool> looping { false };

    // Written to hand the thread back; never closed, so that no loop can poll a closed descriptor.
    int wakeDescriptor()
    {
        static const int descriptor = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        return descriptor;
    }

    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write (wakeDescriptor(), &one, sizeof (one));
    }

    bool shouldReturn (const juce::Thread& thread)
    {
        return handBack.load() || thread.threadShouldExit() || juce::MessageManager::getInstance()->hasStopMessageBeenSent();
    }

    // Runs as a message. Only on the framework's own thread: while an editor is open
    // messages run on the host's thread, which must never be held here.
    void waitForEvents()
    {
        auto* thread = juce::Thread::getCurrentThread();
        if (thread == nullptr || thread->getThreadName() != frameworkThreadName || wakeDescriptor() < 0)
        {
            looping = false;
            return;
        }

        std::vector<pollfd> descriptors;
        while (!shouldReturn (*thread))
        {
            // The descriptors the framework's loop polls (its message queue, the X display),
            // served through its own per-descriptor callback, as a host's run loop does.
            const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();
            descriptors.clear();
            descriptors.push_back ({wakeDescriptor(), POLLIN, 0});
            for (const int fd : registered)
                descriptors.push_back ({fd, POLLIN, 0});

            if (poll (descriptors.data(), (nfds_t)descriptors.size(), backstopMilliseconds) <= 0)
                continue;

            if (descriptors.front().revents != 0)
            {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = read (wakeDescriptor(), &count, sizeof (count));
            }
            bool onlyFaults = false;
            for (size_t i = 1; i < descriptors.size() && !shouldReturn (*thread); ++i)
            {
                if (descriptors[i].revents == 0)
                    continue;
                onlyFaults = onlyFaults || (descriptors[i].revents & POLLIN) == 0;
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptors[i].fd);
            }
            // A descriptor that reports only a fault would wake this loop at once for good:
            // the framework's own loop, which looks once a millisecond, takes over again.
            if (onlyFaults)
                break;
        }
        looping = false;
    }
} // namespace

void waitOnMessageThread()
{
    handBack = false;
    if (!looping.exchange (true) && !juce::MessageManager::callAsync (waitForEvents))
        looping = false;
}

void handBackMessageThread()
{
    handBack = true;
    wake();
}

} // namespace orvane::entry
