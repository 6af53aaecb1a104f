/*
 * Compares standard output by file identity with the index first and then with the data files in
 * order, which are opened only when standard output is a file.
 */
#include "convert/standard_output_guard.hpp"

namespace honmon {

bool standard_output_writes_into(const std::optional<platform::file_identity>& input) {
  return input && platform::standard_output_is_a_file() && platform::may_be_standard_output(*input);
}

outcome check_standard_output_spares(const platform::file_identity& index, data_file_source& files) {
  if (!platform::standard_output_is_a_file()) return {};
  const outcome refused{status::would_overwrite_input, standard_output_subject};
  if (standard_output_writes_into(index)) return refused;
  for (std::size_t k = 0; k < files.count(); ++k) {
    // A data file that does not open is passed over, and its failure is not reported here.
    if (files.open(k).ok() && standard_output_writes_into(files.identity(k))) return refused;
  }
  return {};
}

}  // namespace honmon
