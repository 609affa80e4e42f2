-- Quitting from a script ends the host loop after the frame, however many frames were asked.
CS.Engine.Application.Quit()
print("quit delivered")
