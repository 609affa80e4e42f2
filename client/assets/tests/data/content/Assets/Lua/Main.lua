local Login = require 'UI.Login'
function Awake() awake_from = Login.where end
