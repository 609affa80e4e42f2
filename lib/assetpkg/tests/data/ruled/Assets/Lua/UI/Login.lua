return "login"
