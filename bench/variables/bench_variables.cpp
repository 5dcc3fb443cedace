// Expression evaluation speed against the same computation in Lua 5.1, run side by side, and
// heap allocations per evaluation (counted by replacing the global operator new).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "data/variables/CKadrellVariables.h"

// GCC pairs the replaced operators below with the library ones when it inlines them and then
// warns that free() meets operator new; here both sides are malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::size_t g_allocations = 0;

void* countedAllocate(std::size_t size) {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kadrell::CKadrellVariables;

constexpr const char* kLess = "f.i < 100000";
constexpr const char* kPlusOne = "f.i + 1";
constexpr const char* kConcat = "f.name + '_' + f.i";
constexpr const char* kTenTerms = "f.a + f.b * 3 - f.c % 7 + f.d * f.e - f.g < 100 && f.h";

constexpr const char* kLuaLess = "return f.i < 100000";
constexpr const char* kLuaPlusOne = "return f.i + 1";
constexpr const char* kLuaConcat = "return f.name .. '_' .. f.i";
constexpr const char* kLuaTenTerms =
    "return (f.a + f.b * 3 - f.c % 7 + f.d * f.e - f.g < 100) and f.h ~= 0";
constexpr const char* kLuaCountingLoop = "f.i = 0 while f.i < 100000 do f.i = f.i + 1 end";

void fillVariables(CKadrellVariables& vars) {
    vars.AddQuoteCharacter();
    // Counters a script has stored are text: that is what Evaluate hands back.
    vars.SetString("f.i", "50000");
    vars.SetString("f.name", "hero");
    const char* names[] = {"f.a", "f.b", "f.c", "f.d", "f.e", "f.g", "f.h"};
    for (int n = 0; n < 7; ++n) vars.SetInt(names[n], n + 2);
    // A store the size of a real game's, so that lookups are not into a near-empty table.
    for (int n = 0; n < 500; ++n) vars.SetInt("f.flag" + std::to_string(n), n);
}

void reportAllocations(benchmark::State& state, std::size_t before, double perIteration) {
    state.counters["allocs/eval"] = benchmark::Counter(
        static_cast<double>(g_allocations - before) / perIteration, benchmark::Counter::kAvgIterations);
}

void evaluateRepeatedly(benchmark::State& state, const char* expression) {
    CKadrellVariables vars;
    fillVariables(vars);
    benchmark::DoNotOptimize(vars.Evaluate(expression)); // first use sizes the scratch space
    const std::size_t before = g_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(vars.Evaluate(expression));
    reportAllocations(state, before, 1);
}

void Ours_Less(benchmark::State& state) { evaluateRepeatedly(state, kLess); }
void Ours_PlusOne(benchmark::State& state) { evaluateRepeatedly(state, kPlusOne); }
void Ours_Concat(benchmark::State& state) { evaluateRepeatedly(state, kConcat); }
void Ours_TenTerms(benchmark::State& state) { evaluateRepeatedly(state, kTenTerms); }

// What a script loop does: test the condition, then store the incremented counter.
void Ours_CountingLoop(benchmark::State& state) {
    CKadrellVariables vars;
    fillVariables(vars);
    vars.Evaluate(kLess);
    std::size_t evaluations = 0;
    const std::size_t before = g_allocations;
    for (auto _ : state) {
        vars.SetInt("f.i", 0);
        while (vars.Evaluate(kLess) == "1") {
            vars.SetString("f.i", vars.Evaluate(kPlusOne));
            evaluations += 2;
        }
        ++evaluations;
    }
    if (vars.GetInt("f.i") != 100000) state.SkipWithError("the loop did not count to 100000");
    state.counters["allocs/eval"] =
        static_cast<double>(g_allocations - before) / static_cast<double>(evaluations);
}

class Lua {
public:
    Lua() : m_state(luaL_newstate()) {
        luaL_openlibs(m_state);
        run("f = { i = 50000, name = 'hero', a = 2, b = 3, c = 4, d = 5, e = 6, g = 7, h = 8 }"
            " for n = 0, 499 do f['flag' .. n] = n end");
    }
    ~Lua() { lua_close(m_state); }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;

    // Compiles once; the returned reference is called as often as wanted.
    int compile(const char* chunk) {
        if (luaL_loadstring(m_state, chunk) != 0) throw std::runtime_error(lua_tostring(m_state, -1));
        return luaL_ref(m_state, LUA_REGISTRYINDEX);
    }
    void call(int chunk, int results) {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, chunk);
        lua_call(m_state, 0, results);
    }
    void run(const char* chunk) { call(compile(chunk), 0); }
    lua_State* state() { return m_state; }

private:
    lua_State* m_state;
};

// Results are read in their own type: turning Lua's numbers into text would charge Lua for
// work it does not need.
enum class Result { Boolean, Number, Text };

void luaRepeatedly(benchmark::State& state, const char* chunk, Result type) {
    Lua lua;
    const int compiled = lua.compile(chunk);
    lua_State* L = lua.state();
    for (auto _ : state) {
        lua.call(compiled, 1);
        switch (type) {
        case Result::Boolean: benchmark::DoNotOptimize(lua_toboolean(L, -1)); break;
        case Result::Number: benchmark::DoNotOptimize(lua_tonumber(L, -1)); break;
        case Result::Text: benchmark::DoNotOptimize(lua_tolstring(L, -1, nullptr)); break;
        }
        lua_pop(L, 1);
    }
}

void Lua_Less(benchmark::State& state) { luaRepeatedly(state, kLuaLess, Result::Boolean); }
void Lua_PlusOne(benchmark::State& state) { luaRepeatedly(state, kLuaPlusOne, Result::Number); }
void Lua_Concat(benchmark::State& state) { luaRepeatedly(state, kLuaConcat, Result::Text); }
void Lua_TenTerms(benchmark::State& state) { luaRepeatedly(state, kLuaTenTerms, Result::Boolean); }

void Lua_CountingLoop(benchmark::State& state) {
    Lua lua;
    const int compiled = lua.compile(kLuaCountingLoop);
    for (auto _ : state) lua.call(compiled, 0);
}

} // namespace

BENCHMARK(Ours_Less);
BENCHMARK(Lua_Less);
BENCHMARK(Ours_PlusOne);
BENCHMARK(Lua_PlusOne);
BENCHMARK(Ours_Concat);
BENCHMARK(Lua_Concat);
BENCHMARK(Ours_TenTerms);
BENCHMARK(Lua_TenTerms);
BENCHMARK(Ours_CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_CountingLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
