// A test program whose cases are all gone (GoogleTest's main and no test): listed into
// ctest, it must stop the run.
