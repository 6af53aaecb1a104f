// How many decoders a run takes: the asked-for number kept within bounds,
// and the CPU time a control group allows, read from the kernel's texts.

#include <gtest/gtest.h>

#include "batch/worker_count.hpp"
#include "platform/cgroup_quota.hpp"
#include "platform/platform.hpp"

namespace honmon {
namespace {

TEST(WorkerCount, AnAskedForNumberIsKeptToAFewPerCpuAndAFixedCap) {
  const unsigned cpus = platform::cpu_count();
  EXPECT_EQ(decoding_workers(1), 1u);
  EXPECT_LE(decoding_workers(1000), 64u);
  EXPECT_LE(decoding_workers(1000), 4 * cpus);
  EXPECT_GE(decoding_workers(1000), std::min(4 * cpus, 64u));
  EXPECT_GE(decoding_workers(0), 1u);
  EXPECT_LE(decoding_workers(0), std::min(cpus, 4u));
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

}  // namespace
}  // namespace honmon
