return 'helper'
