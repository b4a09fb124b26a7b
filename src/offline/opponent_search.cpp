#include "offline/opponent_search.h"

#include <algorithm>
#include <array>
#include <limits>

namespace ballfall {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t Infinity = std::numeric_limits<std::int32_t>::max() / 2;
// Nodes between two looks at the clock and the stop flag.
constexpr std::uint64_t CheckEvery = 256;

// One move made: the position after it and the points it scored, for ordering.
struct Child {
    SearchGame game;
    std::int32_t column = 0;
    std::int32_t points = 0;
};
using Children = std::array<Child, SearchBoard::MaxColumns>;

// Every choice of the mover played on a copy, best immediate score first
// (ties by column), `first` (when it is a choice) ahead of all.
std::int32_t Expand(const SearchGame& game, Children& children, std::int32_t first = -1) {
    const SearchGame::BallSet choices = game.Choices();
    std::int32_t count = 0;
    for (std::int32_t c = 0; c < game.board.Columns(); ++c) {
        if ((choices & (1u << c)) == 0) continue;
        Child& child = children[static_cast<std::size_t>(count++)];
        child.game = game;
        child.column = c;
        child.points = child.game.Drop(c);
    }
    // Insertion sort: at most ten entries, no allocation.
    auto ahead = [first](const Child& a, const Child& b) {
        if ((a.column == first) != (b.column == first)) return a.column == first;
        if (a.points != b.points) return a.points > b.points;
        return a.column < b.column;
    };
    for (std::int32_t i = 1; i < count; ++i) {
        for (std::int32_t j = i; j > 0 && ahead(children[static_cast<std::size_t>(j)],
                                                children[static_cast<std::size_t>(j - 1)]);
             --j) {
            std::swap(children[static_cast<std::size_t>(j)],
                      children[static_cast<std::size_t>(j - 1)]);
        }
    }
    return count;
}

// Minimax from the root player's side: the value is the root player's final
// lead, the root player maximises it and the rival minimises it. Turns need
// not alternate (a player without a ball is passed over), so the side to
// move is asked at every node.
class Searcher {
public:
    Searcher(std::int32_t rootPlayer, const SearchLimits& limits)
        : _root(rootPlayer), _limits(limits), _deadline(Clock::now() + limits.budget) {}

    [[nodiscard]] bool Aborted() const { return _aborted; }
    [[nodiscard]] std::uint64_t Nodes() const { return _nodes; }
    [[nodiscard]] bool CutOff() const { return _cutOff; }
    void StartDepth() { _cutOff = false; }

    // Best column at the root for `depth` plies; `first` is tried first.
    std::int32_t Root(const SearchGame& game, std::int32_t depth, std::int32_t first,
                      std::int32_t& value) {
        Children children;
        const std::int32_t count = Expand(game, children, first);
        std::int32_t alpha = -Infinity;
        std::int32_t best = -1;
        for (std::int32_t i = 0; i < count && !_aborted; ++i) {
            const Child& child = children[static_cast<std::size_t>(i)];
            const std::int32_t v = Value(child.game, depth - 1, alpha, Infinity);
            if (_aborted) break;
            if (best < 0 || v > alpha) {
                alpha = v;
                best = child.column;
            }
        }
        value = alpha;
        return best;
    }

private:
    std::int32_t Value(const SearchGame& game, std::int32_t depth, std::int32_t alpha,
                       std::int32_t beta) {
        if ((++_nodes % CheckEvery) == 0) CheckTime();
        if (_aborted) return 0;
        if (game.finished) return game.Lead(_root);
        if (depth <= 0) {
            _cutOff = true;
            return game.Lead(_root);
        }
        Children children;
        const std::int32_t count = Expand(game, children);
        const bool maximising = game.Mover() == _root;
        std::int32_t best = maximising ? -Infinity : Infinity;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t v =
                Value(children[static_cast<std::size_t>(i)].game, depth - 1, alpha, beta);
            if (_aborted) return 0;
            if (maximising) {
                best = std::max(best, v);
                alpha = std::max(alpha, v);
            } else {
                best = std::min(best, v);
                beta = std::min(beta, v);
            }
            if (alpha >= beta) break;
        }
        return best;
    }

    void CheckTime() {
        if ((_limits.stop && _limits.stop->load(std::memory_order_relaxed)) ||
            Clock::now() >= _deadline) {
            _aborted = true;
        }
    }

    std::int32_t _root;
    const SearchLimits& _limits;
    Clock::time_point _deadline;
    std::uint64_t _nodes = 0;
    bool _aborted = false;
    bool _cutOff = false;
};

}  // namespace

SearchGame::BallSet OpponentSearch::BestDropsNow(const SearchGame& game) {
    Children children;
    const std::int32_t count = Expand(game, children);
    SearchGame::BallSet best = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const Child& child = children[static_cast<std::size_t>(i)];
        if (child.points == children[0].points)
            best = static_cast<SearchGame::BallSet>(best | (1u << child.column));
    }
    return best;
}

SearchResult OpponentSearch::Search(const SearchGame& game, const SearchLimits& limits) {
    SearchResult result;
    if (game.finished) return result;
    const SearchGame::BallSet choices = game.Choices();
    if (choices == 0) return result;
    // The best move now, in case not even the first depth finishes in time.
    {
        Children children;
        Expand(game, children);
        result.column = children[0].column;
        result.value = game.Lead(game.Mover()) + children[0].points;
    }
    if ((choices & (choices - 1)) == 0) {
        result.exact = false;
        return result;  // one choice: nothing to weigh
    }

    Searcher searcher(game.Mover(), limits);
    const std::int32_t last = std::min(limits.maxDepth, game.BallsLeft());
    for (std::int32_t depth = 1; depth <= last; ++depth) {
        searcher.StartDepth();
        std::int32_t value = 0;
        const std::int32_t column = searcher.Root(game, depth, result.column, value);
        if (searcher.Aborted()) break;
        result.column = column;
        result.value = value;
        result.depth = depth;
        if (!searcher.CutOff()) {
            result.exact = true;
            break;
        }
    }
    result.nodes = searcher.Nodes();
    return result;
}

}  // namespace ballfall
