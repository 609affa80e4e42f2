return { where = 'ui-second' }
