"""The sorted lists of the names the system defines itself."""

import threading

import _quorvel


def byte_sorted(names):
    return sorted(names, key=lambda name: name.encode("utf-8"))


def test_reserved_predicates():
    names = _quorvel.reserved_predicates()
    assert isinstance(names, list)
    assert all(type(name) is str for name in names)
    assert {"Today", "Now", "ArgMin", "ArgMax", "Fingerprint", "NaturalHash", "UniqueNumber"} <= set(
        names
    )
    assert names == byte_sorted(set(names))


def test_builtin_functions():
    names = _quorvel.builtin_functions()
    assert {"Substr", "ToString", "Like", "IsNull", "Cast", "SqlExpr", "+", "&&"} <= set(names)
    assert names == byte_sorted(set(names))
    # Upper-case before lower-case, as bytes order them.
    assert names.index("Substr") < names.index("in")


def test_each_call_gives_a_fresh_equal_list():
    for function in (_quorvel.reserved_predicates, _quorvel.builtin_functions):
        first = function()
        second = function()
        assert first == second
        assert first is not second
        first.clear()
        assert function() == second


def test_calls_on_several_threads_agree():
    results = []

    def call():
        results.append((_quorvel.reserved_predicates(), _quorvel.builtin_functions()))

    threads = [threading.Thread(target=call) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(results) == 8
    assert all(result == results[0] for result in results)
