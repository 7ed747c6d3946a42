/*
 * Puts projects and their intervals into the test database through one small SQL helper. Its
 * checks are fatal only inside the helper: a failed statement marks the test as failed, but the
 * calling test runs on.
 */
#pragma once
// Rows for export tests, written into a FakeApp's database.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/db.hpp"
#include "support/fake_app.hpp"

namespace export_fixtures {

// Runs SQL with ?1..?3 bound to the texts (an absent text binds NULL).
inline void exec_sql(testing_support::FakeApp& fake, const std::string& sql,
                     std::initializer_list<std::optional<std::string>> values = {}) {
    // The guard lives to the end of the function, so preparing, binding and executing all happen
    // under one lock.
    auto guard = fake.db().lock();
    ASSERT_TRUE(guard.has_value());
    auto stmt = store::prepare(guard->conn(), sql);
    ASSERT_TRUE(stmt.has_value()) << stmt.error();
    // SQLite numbers its parameters from 1, not 0.
    int i = 1;
    for (const auto& v : values) stmt->bind(i++, v);
    auto r = store::execute(*stmt);
    ASSERT_TRUE(r.has_value()) << r.error();
}

inline void add_project(testing_support::FakeApp& fake, const std::string& id,
                        const std::optional<std::string>& video_path) {
    exec_sql(fake, "INSERT INTO projects (id, name, video_path) VALUES (?1, 'Match', ?2)", {id, video_path});
}

inline void set_intervals(testing_support::FakeApp& fake, const std::string& id,
                          const std::optional<std::string>& intervals_json) {
    // A conflicting row is replaced as a whole, so columns not named here return to their
    // defaults.
    exec_sql(fake, "INSERT OR REPLACE INTO project_edits (project_id, intervals_json) VALUES (?1, ?2)",
             {id, intervals_json});
}

}  // namespace export_fixtures
