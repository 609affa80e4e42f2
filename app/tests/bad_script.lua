print("before the error")
error("this script fails on purpose")
