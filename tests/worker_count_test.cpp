// How many decoders a run takes: the asked-for number kept within bounds,
// and the CPU time a control group allows, read from the kernel's texts.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "batch/worker_count.hpp"
#include "platform/cgroup_quota.hpp"
#include "platform/platform.hpp"

namespace honmon {
namespace {

TEST(WorkerCount, AnAskedForNumberIsKeptToAFewPerCpuAndAFixedCap) {
  struct count_case {
    unsigned requested;
    unsigned cpus;
    unsigned workers;
  };
  const count_case cases[] = {
      {0, 1, 1},  {0, 3, 3},   {0, 4, 4},    {0, 64, 4},    // left open: one per CPU, up to four
      {1, 1, 1},  {1, 16, 1},  {5, 1, 4},    {9, 2, 8},     // asked for: at most four per CPU
      {7, 2, 7},  {1000, 3, 12}, {1000, 15, 60}, {1000, 100, 64},  // and never more than 64
      {3, 0, 3},  {0, 0, 1},                                // no CPU counted still counts as one
  };
  for (const count_case& c : cases) {
    EXPECT_EQ(decoding_workers_for(c.requested, c.cpus), c.workers) << c.requested << " asked, " << c.cpus << " CPUs";
  }
}

TEST(WorkerCount, AConversionOnTwoCpusLeftOpenGetsFourDecodersBesideItsWriter) {
  EXPECT_EQ(conversion_decoders_for(0, 2), 4u);
  EXPECT_EQ(conversion_decoders_for(2, 2), 2u);  // asked for: kept
  EXPECT_EQ(conversion_decoders_for(0, 1), 1u);  // one CPU: decoding and writing on one thread
  EXPECT_EQ(conversion_decoders_for(0, 3), 3u);
  EXPECT_EQ(decoding_workers_for(0, 2), 2u);  // the reader, which has no writer
}

TEST(CgroupQuota, TheKernelsTextsGiveCpusWorthOfTime) {
  using platform::cpus_of_cfs;
  using platform::cpus_of_cpu_max;
  EXPECT_EQ(cpus_of_cpu_max("max 100000\n"), std::nullopt);
  EXPECT_EQ(cpus_of_cpu_max("100000 100000\n"), 1.0);
  EXPECT_EQ(cpus_of_cpu_max("150000 100000"), 1.5);
  EXPECT_EQ(cpus_of_cpu_max(""), std::nullopt);
  EXPECT_EQ(cpus_of_cpu_max("garbage"), std::nullopt);
  EXPECT_EQ(cpus_of_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(cpus_of_cfs("200000\n", "100000\n"), 2.0);
  EXPECT_EQ(cpus_of_cfs("50000", "0"), std::nullopt);
  EXPECT_EQ(platform::whole_cpus(0.3), 1u);
  EXPECT_EQ(platform::whole_cpus(1.0), 1u);
  EXPECT_EQ(platform::whole_cpus(1.5), 2u);
  EXPECT_EQ(platform::whole_cpus(3.2), 3u);
}

TEST(CgroupQuota, TheGroupsDirectoriesAreFoundFromItsOwnUpToTheMountsRoot) {
  const auto hybrid = platform::cpu_cgroup_directories(
      "4:memory:/a\n2:cpu,cpuacct:/jobs/one\n0::/jobs/one\n",
      "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
      "34 32 0:31 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
      "40 32 0:40 / /sys/fs/cgroup/unified rw,relatime shared:5 - cgroup2 cgroup2 rw\n");
  EXPECT_EQ(hybrid.v1, (std::vector<std::string>{"/sys/fs/cgroup/cpu,cpuacct/jobs/one",
                                                 "/sys/fs/cgroup/cpu,cpuacct/jobs", "/sys/fs/cgroup/cpu,cpuacct"}));
  EXPECT_EQ(hybrid.v2, (std::vector<std::string>{"/sys/fs/cgroup/unified/jobs/one", "/sys/fs/cgroup/unified/jobs",
                                                 "/sys/fs/cgroup/unified"}));
  // A container sees its own group as the mount's root.
  const auto contained = platform::cpu_cgroup_directories(
      "0::/\n", "25 20 0:22 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
  EXPECT_EQ(contained.v2, (std::vector<std::string>{"/sys/fs/cgroup"}));
  EXPECT_TRUE(contained.v1.empty());
  // A mount of a subtree: the path is taken below its root.
  const auto bound = platform::cpu_cgroup_directories(
      "1:cpu:/outer/inner\n", "30 1 0:30 /outer /cg rw - cgroup cgroup rw,cpu\n");
  EXPECT_EQ(bound.v1, (std::vector<std::string>{"/cg/inner", "/cg"}));
}

// Texts of a made-up machine, by path; any other file is missing.
class fake_kernel final : public platform::kernel_texts {
 public:
  explicit fake_kernel(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::string read(const std::string& path) override {
    if (throws_) throw std::runtime_error("unreadable");
    const auto found = files_.find(path);
    return found == files_.end() ? std::string() : found->second;
  }
  void make_every_read_throw() { throws_ = true; }

 private:
  std::map<std::string, std::string> files_;
  bool throws_ = false;
};

// A fake installed for the counts made during its life.
class installed_fake {
 public:
  explicit installed_fake(platform::kernel_texts& fake) { platform::install_kernel_texts(&fake); }
  ~installed_fake() { platform::install_kernel_texts(nullptr); }
  installed_fake(const installed_fake&) = delete;
  installed_fake& operator=(const installed_fake&) = delete;
};

const std::string v2_mount = "25 20 0:22 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";

TEST(CgroupQuota, TheSmallestQuotaFromTheGroupUpToTheMountsRootHolds) {
  struct quota_case {
    const char* what;
    std::map<std::string, std::string> files;
    std::optional<double> cpus;
  };
  const std::vector<quota_case> cases = {
      {"a parent's quota below the group's own",
       {{"/proc/self/cgroup", "0::/jobs/one\n"},
        {"/proc/self/mountinfo", v2_mount},
        {"/sys/fs/cgroup/jobs/one/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/jobs/cpu.max", "250000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
       2.5},
      {"no quota anywhere", {{"/proc/self/cgroup", "0::/jobs/one\n"}, {"/proc/self/mountinfo", v2_mount}}, std::nullopt},
      {"cgroup v1",
       {{"/proc/self/cgroup", "3:cpu,cpuacct:/batch\n"},
        {"/proc/self/mountinfo", "33 32 0:30 / /cg/cpu rw - cgroup cgroup rw,cpu,cpuacct\n"},
        {"/cg/cpu/batch/cpu.cfs_quota_us", "50000\n"},
        {"/cg/cpu/batch/cpu.cfs_period_us", "100000\n"}},
       0.5},
      // The mount's root is a string prefix of the group, not a folder
      // above it: the root is not cut off the group's name.
      {"a root that is only a string prefix",
       {{"/proc/self/cgroup", "0::/system.slice/app.service\n"},
        {"/proc/self/mountinfo", "25 20 0:22 /system.slice/app /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/system.slice/app.service/cpu.max", "150000 100000\n"}},
       1.5},
      {"a root that is the folder above",
       {{"/proc/self/cgroup", "0::/system.slice/app/worker\n"},
        {"/proc/self/mountinfo", "25 20 0:22 /system.slice/app /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/worker/cpu.max", "300000 100000\n"}},
       3.0},
      {"a group without a leading slash",
       {{"/proc/self/cgroup", "0::app.service\n"},
        {"/proc/self/mountinfo", v2_mount},
        {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1.0},
  };
  for (const quota_case& c : cases) {
    fake_kernel kernel(c.files);
    std::optional<double> got;
    EXPECT_NO_THROW(got = platform::cgroup_cpu_limit(kernel)) << c.what;
    EXPECT_EQ(got, c.cpus) << c.what;
  }
}

#if defined(__linux__)
// The count itself, through the seam: a quota of less than a CPU counts as
// one on any machine, and no text the kernel could show, nor a read that
// throws, ends the count with an exception.
TEST(CgroupQuota, TheCpuCountFollowsTheQuotaAndNeverThrows) {
  fake_kernel quota({{"/proc/self/cgroup", "0::/system.slice/app.service\n"},
                     {"/proc/self/mountinfo", "25 20 0:22 /system.slice/app /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                     {"/sys/fs/cgroup/system.slice/app.service/cpu.max", "30000 100000\n"}});
  {
    const installed_fake installed(quota);
    unsigned cpus = 0;
    EXPECT_NO_THROW(cpus = platform::cpu_count());
    EXPECT_EQ(cpus, 1u);
  }
  fake_kernel none({});
  unsigned unlimited = 0;
  {
    const installed_fake installed(none);
    unlimited = platform::cpu_count();
  }
  EXPECT_GE(unlimited, 1u);
  fake_kernel unreadable({});
  unreadable.make_every_read_throw();
  const installed_fake installed(unreadable);
  unsigned cpus = 0;
  EXPECT_NO_THROW(cpus = platform::cpu_count());
  EXPECT_EQ(cpus, unlimited) << "a limit that cannot be read leaves the affinity mask's count";
}
#endif

}  // namespace
}  // namespace honmon
