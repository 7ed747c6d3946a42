#pragma once
// A temporary store with the store commands in a router, and small helpers for its tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/router.hpp"
#include "store/commands.hpp"
#include "store/db.hpp"
#include "store/paths.hpp"
#include "support/fake_app.hpp"

namespace store_testing {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct StoreFixture {
    testing_support::FakeApp app;
    app::Router router{app.handle, app.states};

    StoreFixture() { store::add_store_commands(router); }
    ~StoreFixture() { app.runtime.reset(); }  // tasks end before the router goes

    const app::AppPaths& paths() const { return app.handle->paths; }
    store::DbState& db() { return app.db(); }
    fs::path workspace() const { return paths().data_dir / "workspace"; }
    fs::path project_dir(const std::string& id) const { return workspace() / id; }

    app::Answer call(const std::string& name, json args = json::object()) {
        return testing_support::call(router, name, std::move(args));
    }
    // The value of a call that must succeed.
    json ok(const std::string& name, json args = json::object()) {
        auto r = call(name, std::move(args));
        EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error());
        return r ? *r : json();
    }
    // The error of a call that must fail.
    std::string err(const std::string& name, json args = json::object()) {
        auto r = call(name, std::move(args));
        EXPECT_FALSE(r.has_value()) << name << " answered " << (r ? r->dump() : "");
        return r ? "" : r.error();
    }

    std::string create(const std::string& name = "Match") { return ok("create_project", {{"name", name}})["id"]; }

    void exec(const std::string& sql) {
        auto g = db().lock();
        ASSERT_TRUE(g.has_value());
        auto r = store::exec_batch(g->conn(), sql.c_str());
        ASSERT_TRUE(r.has_value()) << r.error();
    }
    // The first column of the first row as text ("NULL" for null, "" without a row).
    std::string scalar(const std::string& sql) {
        auto g = db().lock();
        auto stmt = store::prepare(g->conn(), sql);
        if (!stmt) return "prepare failed: " + stmt.error();
        if (stmt->step() != SQLITE_ROW) return "";
        if (sqlite3_column_type(stmt->get(), 0) == SQLITE_NULL) return "NULL";
        return reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    }
    int count(const std::string& table) { return std::stoi(scalar("SELECT COUNT(*) FROM " + table)); }
    bool in_transaction() {
        auto g = db().lock();
        return sqlite3_get_autocommit(g->conn()) == 0;
    }
    // Marks the shared state poisoned the way a failing operation does.
    void poison() {
        try {
            auto g = db().lock();
            throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {}
        ASSERT_TRUE(db().poisoned());
    }
};

}  // namespace store_testing
