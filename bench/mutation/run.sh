#!/usr/bin/env bash
# Mutation testing of the page's logic (StrykerJS over web/src, see
# stryker.config.mjs): prints how many changes the unit tests catch, and
# writes the full report to build/mutation/report.html and report.json.
# .ci/run runs it and then check.mjs, which holds each module to the bar.
# Needs node and npm.
#
#   bench/mutation/run.sh            every module in the config
#   bench/mutation/run.sh --mutate web/src/common/ids.js    one module
set -euo pipefail
cd "$(dirname "$0")/../.."
# StrykerJS is installed as its own lockfile pins it, apart from the page's packages.
if [ ! -e bench/mutation/node_modules/.package-lock.json ] ||
  [ bench/mutation/package-lock.json -nt bench/mutation/node_modules/.package-lock.json ]; then
  (cd bench/mutation && npm ci --no-audit --no-fund)
fi
# The document's and the library's tests load the page's packages and the
# test packages (npm ci in web/ and in tests/web/ first); the sandbox has neither.
export DUMPLINE_PAGE_PACKAGES="${DUMPLINE_PAGE_PACKAGES:-$PWD/web}"
export DUMPLINE_TEST_PACKAGES="${DUMPLINE_TEST_PACKAGES:-$PWD/tests/web/node_modules}"
# Every change of a module runs the model tests (fast-check) that reach it:
# a tenth of their random sequences, the same ones each time, none shrunk
# (tests/web/unit/model_runs.mjs). Their full counts run in the unit tests.
export DUMPLINE_MODEL_RUNS="${DUMPLINE_MODEL_RUNS:-0.1}"
export DUMPLINE_MODEL_SEED="${DUMPLINE_MODEL_SEED:-44}"
mkdir -p build/mutation
exec bench/mutation/node_modules/.bin/stryker run bench/mutation/stryker.config.mjs "$@"
