int unused_run_test;
