/*
 * Calls the transport's RvKsProperty against a simulated extension unit and checks both ends: the
 * HRESULT and byte count the caller gets, and the requests the device recorded. XuChannelUnit is
 * built without starting the worker, so each call runs on the test's own thread and the measured
 * times hold no queueing. The cases cover completion at once, after a delay, with an error and not
 * at all. They also check that a time-out marks the channel, which then refuses further calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "xu_fixture.h"

using namespace xutest;
using rvsim::XuBehaviour;

namespace {

KSP_NODE Property(ULONG selector, ULONG flags, ULONG node)
{
    // The empty braces also zero Reserved, which the byte-for-byte test expects to arrive as 0.
    KSP_NODE property{};
    property.Property.Set = rv::guids::XuPropertySet;
    property.Property.Id = selector;
    property.Property.Flags = flags;
    property.NodeId = node;
    return property;
}

// The register goes high byte first: 0x1234 becomes 0x01, 0x12, 0x34, followed by eight zero data
// bytes.
rv::XuControlBlock SensorRead(std::uint16_t reg) { return rv::XuControlBlock{0x01, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), {}}; }

constexpr ULONG kSet = 0x10000002;
constexpr ULONG kGet = 0x10000001;

}  // namespace

TEST(KsProperty, RequestReachesTheDeviceByteForByte)
{
    auto description = Unit(XuBehaviour::Immediate);
    description.xu_node = 5;
    description.sensor[0x1234] = 0x5A;
    XuChannelUnit unit(description, false);
    ASSERT_EQ(unit.node_result, S_OK);

    KSP_NODE property = Property(7, kSet, 5);
    rv::XuControlBlock block = SensorRead(0x1234);
    // Neither 0 nor 11, so the final check of 11 can only pass if the call stored the count.
    ULONG returned = 99;
    ASSERT_EQ(unit.channel.RvKsProperty(property, block, &returned), S_OK);
    // The GET sends the same block again: its command bytes still name the register, and the
    // answer lands in data.
    property.Property.Flags = kGet;
    ASSERT_EQ(unit.channel.RvKsProperty(property, block, &returned), S_OK);
    EXPECT_EQ(returned, 11u);
    EXPECT_EQ(block.data[0], 0x5A);

    const auto requests = unit.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The GUID is compared as it lies in memory, where its first three fields are little-endian.
    const std::uint8_t set_bytes[16] = {0xB0, 0xD0, 0xBB, 0x68, 0xA4, 0x61, 0x83, 0x4B,
                                        0x90, 0xB7, 0xA6, 0x21, 0x5F, 0x3C, 0x4F, 0x70};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto &r = requests[i];
        EXPECT_EQ(r.code, 0x002F0003u);
        // 32 bytes are a KSP_NODE: 16 of GUID, 4 each of id, flags, node id and reserved. 11 bytes
        // are the block: 3 of command and 8 of data.
        EXPECT_EQ(r.in_size, 32u);
        EXPECT_EQ(r.out_size, 11u);
        EXPECT_TRUE(r.overlapped);
        ASSERT_TRUE(r.has_property);
        EXPECT_EQ(std::memcmp(&r.set, set_bytes, 16), 0);
        EXPECT_EQ(r.id, 7u);
        EXPECT_EQ(r.flags, i == 0 ? kSet : kGet);
        EXPECT_EQ(r.node_id, 5u);
        EXPECT_EQ(r.reserved, 0u);
    }
    EXPECT_EQ(requests[0].block, (std::array<std::uint8_t, 11>{0x01, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(KsProperty, ResultOfEachBehaviour)
{
    struct Case {
        const char *name;
        rvsim::ReaderDescription unit;
        HRESULT result;
        ULONGLONG min_ms;  // the transport waited at least this long
        bool marks_timed_out;
    };
    // Failure codes are 0x80070000 plus the Win32 code: 31 is 0x1F, 1168 is 0x490, and the wait's
    // time-out 258 is 0x102. The minimum times sit 10 ms below the nominal 150 and 500 because
    // GetTickCount64 advances in coarse steps and can measure a wait slightly short.
    const Case cases[] = {
        {"immediate", Unit(XuBehaviour::Immediate), S_OK, 0, false},
        {"pending", Unit(XuBehaviour::Pending, 150), S_OK, 140, false},
        // FALSE with no error is taken for a pending request: the transport waits for it.
        {"pending without error", Unit(XuBehaviour::Fail, 150, 0), S_OK, 140, false},
        {"fail:31", Unit(XuBehaviour::Fail, 1, 31), static_cast<HRESULT>(0x8007001F), 0, false},
        {"fail:1168", Unit(XuBehaviour::Fail, 1, 1168), static_cast<HRESULT>(0x80070490), 0, false},
        {"hang", Unit(XuBehaviour::Hang), static_cast<HRESULT>(0x80070102), 490, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel for each row, since a time-out mark would make later calls on the same
        // channel fail.
        XuChannelUnit unit(c.unit, false);
        KSP_NODE property = Property(7, kSet, 2);
        rv::XuControlBlock block = SensorRead(1);
        ULONG returned = 0;
        const ULONGLONG before = Now();
        EXPECT_EQ(unit.channel.RvKsProperty(property, block, &returned), c.result);
        EXPECT_GE(Now() - before, c.min_ms);
        EXPECT_EQ(unit.channel.TimedOut(), c.marks_timed_out);
        // Exactly one request even after a failure: the transport does not retry.
        EXPECT_EQ(unit.Requests().size(), 1u);
        // Whatever happened, nothing is left in flight once the transport has returned.
        EXPECT_EQ(rvsim::XuRequestsInFlight(*unit.reader), 0);
    }
}

TEST(KsProperty, ImmediateCompletionDoesNotWait)
{
    auto description = Unit(XuBehaviour::Immediate);
    XuChannelUnit unit(description, false);
    KSP_NODE property = Property(7, kSet, 2);
    rv::XuControlBlock block = SensorRead(1);
    ULONG returned = 0;
    const ULONGLONG before = Now();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(unit.channel.RvKsProperty(property, block, &returned), S_OK);
    // Fifty requests in far less than one request's time limit.
    EXPECT_LT(Now() - before, 500u);
}

TEST(KsProperty, AfterATimeOutNothingReachesTheDevice)
{
    XuChannelUnit unit(Unit(XuBehaviour::Hang), false);
    KSP_NODE property = Property(7, kSet, 2);
    rv::XuControlBlock block = SensorRead(1);
    ULONG returned = 0;
    ASSERT_EQ(unit.channel.RvKsProperty(property, block, &returned), static_cast<HRESULT>(0x80070102));
    ASSERT_TRUE(unit.channel.TimedOut());
    // E_FAIL instead of the time-out code shows that the call was refused up front, without
    // another wait.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unit.channel.RvKsProperty(property, block, &returned), E_FAIL);
    EXPECT_EQ(unit.Requests().size(), 1u);
    EXPECT_EQ(rvsim_xu_request_count(0), 1);
}

TEST(KsProperty, NoControlInterfaceContactsNothing)
{
    XuChannelUnit unit(Unit(XuBehaviour::Immediate), false);
    // Replaces the working control the fixture has just bound, so the refusal is due to the null
    // interface alone.
    unit.channel.Bind(nullptr, 0);
    KSP_NODE property = Property(7, kSet, 2);
    rv::XuControlBlock block = SensorRead(1);
    ULONG returned = 7;
    EXPECT_EQ(unit.channel.RvKsProperty(property, block, &returned), E_INVALIDARG);
    EXPECT_TRUE(unit.Requests().empty());
}

TEST(KsProperty, UnpluggedReaderFailsTheRequest)
{
    XuChannelUnit unit(Unit(XuBehaviour::Pending), false);
    // Unplugged only after the channel was bound, so the error comes from the request itself. It
    // is not a time-out and must leave the channel unmarked.
    unit.reader->SetPlugged(false);
    KSP_NODE property = Property(7, kSet, 2);
    rv::XuControlBlock block = SensorRead(1);
    ULONG returned = 0;
    EXPECT_EQ(unit.channel.RvKsProperty(property, block, &returned), rv::HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(unit.channel.TimedOut());
}

// A device that never completes a cancelled request: the transport must neither wait for
// ever nor free what the device may still write into.
TEST(KsProperty, CancelledRequestThatNeverCompletesIsKeptAlive)
{
    // With -1 a cancelled request stays pending until CompleteCancelledXuRequests is called.
    rvsim::SetXuCancelCompletionDelay(-1);
    {
        XuChannelUnit unit(Unit(XuBehaviour::Hang), false);
        KSP_NODE property = Property(7, kSet, 2);
        rv::XuControlBlock block = SensorRead(1);
        ULONG returned = 0;
        const ULONGLONG before = Now();
        EXPECT_EQ(unit.channel.RvKsProperty(property, block, &returned), static_cast<HRESULT>(0x80070102));
        EXPECT_LT(Now() - before, 2000u);
        // Still in flight after the call has returned, so the record the device writes to must
        // outlive the call.
        EXPECT_EQ(rvsim::XuRequestsInFlight(*unit.reader), 1);
        // The device completes it now, writing into the transport's record.
        rvsim::CompleteCancelledXuRequests();
        EXPECT_EQ(rvsim::XuRequestsInFlight(*unit.reader), 0);
    }
    // The delay belongs to the simulator, not to one unit, so it is set back for later tests. The
    // checks above are EXPECTs, which do not return early and skip this.
    rvsim::SetXuCancelCompletionDelay(5);
}
