#include "analysis/decode/prepare_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/decode/gated_pictures.hpp"

namespace {

using analysis::decode::PrepareJob;
using analysis::decode::PrepareQueue;
using analysis::run::Prepared;
using Conversion = testing_support::GatedPictures::Conversion;
using Sent = PrepareQueue::Sent;

constexpr int kW = testing_support::GatedPictures::kWidth;
constexpr int kH = testing_support::GatedPictures::kHeight;

int shade_for(int id) { return 20 + id * 9 % 200; }

// The shade of a uniform frame, read back from the centre of the first pass's R plane.
int shade_of(const Prepared& p) {
    const float v = p.passes.at(0).tensor.at(256 * analysis::preprocess::kSide + 256);
    return static_cast<int>(std::lround((v * 0.229f + 0.485f) * 255.0f));
}

std::shared_ptr<analysis::decode::HeldPixels> held(std::shared_ptr<analysis::decoder::FramePixels> picture) {
    analysis::decoder::DecodedFrame frame;
    frame.view.width = frame.view.frame_width = kW;
    frame.view.height = frame.view.frame_height = kH;
    frame.pixels = std::move(picture);
    return std::make_shared<analysis::decode::HeldPixels>(frame, analysis::decode::Region{0, 0, kW, kH});
}

// Grid time `index`, to be prepared from `pixels` with the whole-frame pass.
PrepareJob job(std::uint64_t index, std::shared_ptr<analysis::decode::HeldPixels> pixels) {
    static const auto plan = std::make_shared<const std::vector<analysis::geometry::PassPlan>>(
        analysis::geometry::plan_passes(analysis::geometry::frame_geometry(kW, kH), std::nullopt, false));
    PrepareJob j;
    j.index = index;
    j.t = static_cast<double>(index) / 10.0;
    j.pixels = std::move(pixels);
    j.plan = plan;
    j.geometry = analysis::geometry::frame_geometry(kW, kH);
    return j;
}

// Grid time `k` with a picture of its own, known as `k` too.
PrepareJob own_job(testing_support::GatedPictures& pictures, int k, Conversion conversion) {
    return job(k, held(pictures.make(k, shade_for(k), conversion)));
}

struct Got {
    std::uint64_t index;
    int shade;
    bool operator==(const Got&) const = default;
};

std::vector<Got> drain(util::Receiver<Prepared>& rx) {
    std::vector<Got> got;
    Prepared p;
    while (rx.try_recv(p) == util::RecvStatus::Ok) got.push_back({p.index, shade_of(p)});
    return got;
}

// Jobs 0..n-1, each with its own picture.
std::vector<Got> in_order(int n) {
    std::vector<Got> want;
    for (int k = 0; k < n; ++k) want.push_back({static_cast<std::uint64_t>(k), shade_for(k)});
    return want;
}

TEST(PrepareQueue, SendsInGridOrderWhenLaterJobsFinishFirst) {
    struct Case {
        const char* name;
        std::size_t channel;  // capacity; 0: unbounded
        bool slow_consumer;
    };
    const std::vector<Case> cases = {
        {"unbounded channel", 0, false},
        {"channel of one and a slow consumer", 1, true},
    };
    constexpr int kJobs = 24;
    constexpr std::size_t kWorkers = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::GatedPictures pictures;
        auto [tx, rx] = c.channel ? util::bounded<Prepared>(c.channel) : util::unbounded<Prepared>();
        std::vector<Got> got;
        std::thread consumer([&, rx = std::move(rx)]() mutable {
            while (std::optional<Prepared> p = rx.recv()) {
                got.push_back({p->index, shade_of(*p)});
                if (c.slow_consumer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::atomic<bool> stop{false};
        std::vector<Sent> answers;
        {
            PrepareQueue queue(tx, stop, kWorkers);
            std::thread decoder([&] {
                for (int k = 0; k < kJobs; ++k) answers.push_back(queue.submit(own_job(pictures, k, Conversion::Held)));
                answers.push_back(queue.flush());
            });
            // Two jobs run at a time; of each pair the later one finishes first, which its worker
            // shows by starting the next job while the earlier one is still held.
            for (int h = 0; h < kJobs; h += 2) {
                pictures.wait_started(h);
                pictures.wait_started(h + 1);
                pictures.open(h + 1);
                if (h + 2 < kJobs) pictures.wait_started(h + 2);
                pictures.open(h);
            }
            decoder.join();
        }
        tx.reset();
        consumer.join();
        EXPECT_EQ(answers, std::vector<Sent>(kJobs + 1, Sent::Ok));
        EXPECT_EQ(got, in_order(kJobs));
        // Two more than the workers in flight, and the next job being made.
        EXPECT_LE(pictures.most_alive(), static_cast<int>(kWorkers + 2 + 1));
        EXPECT_EQ(pictures.alive(), 0);
    }
}

TEST(PrepareQueue, AFailedJobIsRethrownAtItsTurnAfterTheJobsBeforeIt) {
    testing_support::GatedPictures pictures;
    auto [tx, rx] = util::unbounded<Prepared>();
    std::atomic<bool> stop{false};
    PrepareQueue queue(tx, stop, 4);
    // Jobs 0..2 are held while 3 fails and 4 and 5 are done.
    const std::vector<Conversion> conversions = {Conversion::Held,  Conversion::Held,  Conversion::Held,
                                                 Conversion::Fails, Conversion::Ready, Conversion::Ready};
    for (int k = 0; k < static_cast<int>(conversions.size()); ++k)
        ASSERT_EQ(queue.submit(own_job(pictures, k, conversions[k])), Sent::Ok);
    pictures.wait_started(5);  // its worker was the one of job 3, then of job 4
    EXPECT_TRUE(drain(rx).empty());
    pictures.open_all();
    try {
        queue.flush();
        ADD_FAILURE() << "the failure of job 3 was not rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot convert picture 3");
    }
    EXPECT_EQ(drain(rx), in_order(3));
}

TEST(PrepareQueue, AStopOrAGoneConsumerEndsTheSending) {
    struct Case {
        const char* name;
        bool stop;
        bool drop_receiver;
        Sent answer;
    };
    const std::vector<Case> cases = {
        {"stop flag", true, false, Sent::Stopped},
        {"receiver dropped", false, true, Sent::ConsumerGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::GatedPictures pictures;
        auto [tx, rx] = util::unbounded<Prepared>();
        std::atomic<bool> stop{false};
        PrepareQueue queue(tx, stop, 2);
        for (int k = 0; k < 2; ++k) ASSERT_EQ(queue.submit(own_job(pictures, k, Conversion::Ready)), Sent::Ok);
        ASSERT_EQ(queue.flush(), Sent::Ok);
        EXPECT_EQ(drain(rx), in_order(2));

        if (c.stop) stop = true;
        if (c.drop_receiver) rx.reset();
        std::vector<Sent> answers;
        for (int k = 2; k < 6; ++k) answers.push_back(queue.submit(own_job(pictures, k, Conversion::Ready)));
        answers.push_back(queue.flush());
        // Submits may come back before anything is due; the first answer that is not Ok tells why.
        std::erase(answers, Sent::Ok);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.front(), c.answer);
        if (!c.drop_receiver) {
            EXPECT_TRUE(drain(rx).empty());
        }
    }
}

TEST(PrepareQueue, GoingAwayWithJobsInFlightSendsNothingAndReleasesEveryPicture) {
    testing_support::GatedPictures pictures;
    auto [tx, rx] = util::unbounded<Prepared>();
    std::atomic<bool> stop{false};
    auto queue = std::make_unique<PrepareQueue>(tx, stop, 2);
    // Two jobs running and held, two waiting for a worker: as many as the queue takes without waiting.
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(queue->submit(own_job(pictures, k, k < 2 ? Conversion::Held : Conversion::Ready)), Sent::Ok);
    pictures.wait_started(0);
    pictures.wait_started(1);
    // Opened a little later, so that the queue mostly goes away while its workers are held.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pictures.open(0);
        pictures.open(1);
    });
    queue.reset();
    opener.join();
    EXPECT_EQ(pictures.alive(), 0);
    tx.reset();
    EXPECT_FALSE(rx.recv().has_value());  // nothing unsent goes out
}

TEST(PrepareQueue, APictureServingSeveralTimesIsConvertedOnceByWhicheverWorkerComesFirst) {
    for (const Conversion conversion : {Conversion::Ready, Conversion::Slow}) {
        testing_support::GatedPictures pictures;
        auto [tx, rx] = util::unbounded<Prepared>();
        std::atomic<bool> stop{false};
        {
            PrepareQueue queue(tx, stop, 4);
            // The decoder thread's held frame: one picture for every grid time it is on screen.
            const auto pixels = held(pictures.make(7, shade_for(7), conversion));
            for (int k = 0; k < 12; ++k) ASSERT_EQ(queue.submit(job(k, pixels)), Sent::Ok);
            ASSERT_EQ(queue.flush(), Sent::Ok);
        }
        EXPECT_EQ(pictures.conversions(), 1);
        EXPECT_EQ(pictures.overlaps(), 0);
        const std::vector<Got> got = drain(rx);
        ASSERT_EQ(got.size(), 12u);
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], (Got{k, shade_for(7)}));
    }
}

}  // namespace
